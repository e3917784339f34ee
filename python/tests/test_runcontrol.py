"""The schedule read from run-control files: the same survey times as the
crude output files that kesmodel made from them, and the rounds and periods
as written."""

import warnings

import pytest

from conftest import EXAMPLES, GOLDEN, REPO
from kestoran import read_crude
from kestoran.runcontrol import (ByteOrderMarkWarning, Round, RunControlError, VectorControl, read_drug_names,
                                 read_schedule, scan)

KIFS = {
    "golden": REPO / "tests" / "golden" / "scenario" / "golden.kif",
    "test": EXAMPLES / "test.kif",
    "endemic": EXAMPLES / "endemic" / "endemic.kif",
    "mda": EXAMPLES / "mda" / "mda.kif",
    "mda_vc": EXAMPLES / "mda" / "mda_vc.kif",
    "edge": EXAMPLES / "edge" / "edge.kif",
    "edge_regular": EXAMPLES / "edge" / "edge_regular.kif",
}


@pytest.mark.parametrize("run", list(KIFS))
def test_surveys_are_those_of_the_crude_output_file(run):
    kof = GOLDEN / ("golden.kof" if run == "golden" else f"examples/{run}.kof")
    assert read_schedule(KIFS[run]).survey_months == read_crude(kof).time.tolist()


def test_listed_and_regular_rounds_and_vector_control():
    golden = read_schedule(KIFS["golden"])
    assert golden.rounds == [Round(24012, 0.7, 1, 0), Round(24024, 0.7, 2, 0), Round(24036, 0.7, 1, 0),
                             Round(24048, 0.5, 1, 1)]
    assert golden.vector_control == [VectorControl(24048, 24071, 60.0)]
    assert (golden.compliance_mode, golden.start_year, golden.end_year, golden.initial_size) == (1, 1990, 2010, 300)
    mda = read_schedule(KIFS["mda_vc"])
    assert [r.month for r in mda.rounds] == [12 * y + 9 for y in range(2000, 2005)]
    assert {(r.coverage, r.drug, r.selective) for r in mda.rounds} == {(0.65, 1, 0)}
    assert read_schedule(KIFS["endemic"]).rounds == []


@pytest.mark.parametrize("line,kinds,values", [
    ("2000 7 12", "ddd", [2000, 7, 12]),
    ("  0.7 1", "fdd", [0.7, 1, 0]),
    ("12abc 5", "dd", [12, 0]),
    ("1.5e1 -2", "fd", [15.0, -2]),
    ("", "d", [0]),
])
def test_values_are_read_as_scanf_reads_them(line, kinds, values):
    assert scan(line, kinds) == values


def test_a_file_that_ends_early_is_named_with_its_line(tmp_path):
    lines = KIFS["test"].read_text().splitlines()
    cut = tmp_path / "cut.kif"
    cut.write_text("\n".join(lines[:40]) + "\n")
    with pytest.raises(RunControlError, match=rf"^{cut}:41: end of file where .* was expected"):
        read_schedule(cut)


def test_a_byte_order_mark_before_the_first_line_is_skipped_with_a_warning(tmp_path):
    # The golden file's first line is a comment, the drug file's a number: with
    # the mark read as text, the one would be a data line, the other no number.
    kif, drugs = tmp_path / "golden.kif", tmp_path / "golden_drugs.txt"
    kif.write_bytes(b"\xef\xbb\xbf" + KIFS["golden"].read_bytes())
    drugs.write_bytes(b"\xef\xbb\xbf" + (KIFS["golden"].parent / "golden_drugs.txt").read_bytes())
    for path, read in ((kif, read_schedule), (drugs, read_drug_names)):
        with pytest.warns(ByteOrderMarkWarning,
                          match=rf"^{path}:1: the file begins with a UTF-8 byte-order mark, which is skipped$"):
            marked = read(path)
        plain = read(KIFS["golden"].parent / path.name)
        if read is read_schedule:
            marked.path = plain.path
        assert marked == plain
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        read_schedule(KIFS["golden"])
