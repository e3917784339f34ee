"""Read, plot and report the results of KESTORAN runs and ensembles.

    import kestoran
    table = kestoran.read_kof("mda.kof")          # the long table of one run
    ens = kestoran.read_ensemble("mda.ensemble")  # the tables of an ensemble
    kestoran.read_sensitivity("mda.ensemble")     # scenarios.csv, parameter_sets.csv too
    cal = kestoran.read_calibration("endemic.calibration")  # posterior, fit, rounds
    sites = kestoran.read_sites("sites.sites")    # per site: status, elimination by year

Figures are in kestoran.plots, the report page in kestoran.report.
"""

__version__ = "1.1.0"

from kestoran.calibration import Calibration, CalibrationError, read_calibration  # noqa: E402
from kestoran.kof import CutShortWarning, KofError, read_crude, read_kof, read_long_csv  # noqa: E402
from kestoran.results import Ensemble, ResultsError, Run, load, read_ensemble  # noqa: E402
from kestoran.runcontrol import ByteOrderMarkWarning, RunControlError, read_schedule  # noqa: E402
from kestoran.scenarios import read_parameter_sets, read_scenarios, read_sensitivity  # noqa: E402
from kestoran.sites import Sites, SitesError, read_sites  # noqa: E402

__all__ = [
    "ByteOrderMarkWarning", "Calibration", "CalibrationError", "CutShortWarning", "Ensemble", "KofError", "ResultsError", "Run", "RunControlError", "load",
    "read_calibration", "read_crude", "read_ensemble", "read_kof", "read_long_csv", "read_parameter_sets",
    "read_scenarios", "read_schedule", "read_sensitivity", "read_sites", "Sites", "SitesError",
    "__version__",
]
