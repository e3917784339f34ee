"""Read, plot and report the results of KESTORAN runs and ensembles.

    import kestoran
    table = kestoran.read_kof("mda.kof")          # the long table of one run
    ens = kestoran.read_ensemble("mda.ensemble")  # the tables of an ensemble
"""

__version__ = "1.1.0"

from kestoran.kof import KofError, read_crude, read_kof, read_long_csv  # noqa: E402

__all__ = ["KofError", "read_crude", "read_kof", "read_long_csv", "__version__"]
