"""Shared paths and a writer of small crude output files for the tests."""

import os
import struct
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
GOLDEN = REPO / "tests" / "golden" / "expected"
EXAMPLES = REPO / "examples"

# The package is tested from the source tree.
sys.path.insert(0, str(HERE.parent))


def bin_dir():
    """Folder of the built programs: $KES_BIN_DIR, else build/bin of the tree."""
    return Path(os.environ.get("KES_BIN_DIR", REPO / "build" / "bin"))


@pytest.fixture(scope="session")
def programs():
    """Paths of kesmodel and kesreport; skips when they are not built and no
    build was named (check.sh names one, so there they are required)."""
    folder = bin_dir()
    found = {name: folder / name for name in ("kesmodel", "kesreport")}
    if not all(p.exists() for p in found.values()):
        if "KES_BIN_DIR" in os.environ:
            pytest.fail(f"KES_BIN_DIR={folder} holds no kesmodel and kesreport")
        pytest.skip(f"the programs are not built in {folder}")
    return found


def encode_kof(age_bounds, mf_bounds, records, weights=None):
    """Bytes of a crude output file.

    `mf_bounds` are the m lower bounds (the sentinel is added). Each record is
    a dict with `time`, and optionally `blood_volume` and, per sex index
    (0 men, 1 women, 2 both), `counts` (7 lists of n + 1 ints in the file's
    order), `means` (5 lists of n + 1 floats) and `freq` ((n + 1) lists of m
    ints); what is left out is 0.
    """
    n, m = len(age_bounds), len(mf_bounds)
    weights = weights if weights is not None else [100] * n
    out = struct.pack(f"<i{n}i{n}ii{m + 1}i", n, *age_bounds, *weights, m,
                      *mf_bounds, 2147483647)
    cells = n + 1
    for rec in records:
        out += struct.pack("<if", rec["time"], rec.get("blood_volume", 1.0))
        for s in range(3):
            blk = rec.get(s, {})
            counts = blk.get("counts", [[0] * cells] * 7)
            means = blk.get("means", [[0.0] * cells] * 5)
            freq = blk.get("freq", [[0] * m] * cells)
            for row in counts:
                out += struct.pack(f"<{cells}i", *row)
            for row in means:
                out += struct.pack(f"<{cells}f", *row)
            for row in freq:
                out += struct.pack(f"<{m}i", *row)
    return out


@pytest.fixture(scope="session")
def ensemble_dir(programs, tmp_path_factory):
    """A small ensemble folder: 6 draws of the test scenario and of a variant
    with vector control (see ensemble_fixture)."""
    from ensemble_fixture import make_ensemble

    return make_ensemble(programs["kesmodel"], tmp_path_factory.mktemp("ens") / "test.ensemble")


@pytest.fixture(scope="session")
def run_kof(programs, tmp_path_factory):
    """The mda example run in a folder of its own: (its .kof, its .kif)."""
    import shutil
    import subprocess

    work = tmp_path_factory.mktemp("mda")
    # The scenario's input files only: the README's commands leave outputs
    # beside them (an ensemble folder, figures/, .kof files).
    for p in (EXAMPLES / "mda").iterdir():
        if p.is_file() and p.suffix in (".kif", ".txt", ".dat"):
            shutil.copy(p, work / p.name)
    subprocess.run([str(programs["kesmodel"]), "mda_vc"], cwd=work, check=True, capture_output=True)
    return work / "mda_vc.kof", work / "mda_vc.kif"
