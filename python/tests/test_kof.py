"""The crude-file reader against the report program's tables of the same files,
and against damaged files."""

import math
import os
import re
import signal
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import GOLDEN, encode_kof
from kestoran import KofError, read_kof
from kestoran.kof import LONG_COLUMNS

PAIRS = [("golden.kof", "golden_summary.prn")] + [
    (f"examples/{run}.kof", f"examples/{run}.prn")
    for run in ("test", "endemic", "mda", "mda_vc", "edge", "edge_regular")
]


def pct(fraction):
    """A prevalence as the report program prints it: a 32-bit float times 100."""
    return f"{100.0 * float(np.float32(fraction)):.3f}"


def f4(value):
    """A 32-bit mean as the report program prints it."""
    return f"{float(np.float32(value)):.4f}"


def cells(table):
    """{(year, sex, age_start, age_end, measure): value} of every row."""
    return {
        (r.year, r.sex, r.age_start, None if pd.isna(r.age_end) else r.age_end, r.measure): r.value
        for r in table.itertuples()
    }


@pytest.mark.parametrize("kof,prn", PAIRS)
def test_summary_table_columns_come_from_the_same_records(kof, prn):
    table = read_kof(GOLDEN / kof)
    assert list(table.columns) == LONG_COLUMNS
    lines = (GOLDEN / prn).read_text().splitlines()[4:]
    both = table[(table.sex == "both") & table.age_end.isna()]
    men = table[(table.sex == "male") & table.age_end.isna()]
    years = list(dict.fromkeys(table.year))
    assert len(years) == len(lines)
    for year, line in zip(years, lines):
        col = line.split(",")
        b = both[both.year == year].set_index("measure").value
        h = men[men.year == year].set_index("measure").value
        examined = int(b["examined"])
        expect = [
            f"{year:.2f}",
            str(examined),
            pct(b["mf_prevalence"] if examined else 0),
            f4(b["mf_count_mean"]),
            f4(b["mf_count_geomean"]),
            pct(h["hydrocele_prevalence"] if h["examined"] else 0),
            pct(b["lymphoedema_prevalence"] if examined else 0),
            pct(b["worm_prevalence"] if examined else 0),
            f4(b["worm_mean"]),
        ]
        got = [col[i] for i in (0, 1, 2, 4, 5, 6, 8, 10, 12)]
        assert got == expect, f"{prn} at {year}"


def detailed_tables(path):
    """{(survey number, table title): [data rows split at commas]} of a
    detailed .prn file; the frequency table's rows are keyed by ("freq", sex)."""
    tables = {}
    survey = -1
    title = None
    for line in path.read_text().splitlines():
        if line.startswith("Survey "):
            survey += 1
        elif re.match(r",?(\s*\d+ -\s*\d+|Total),", line):
            tables[(survey, title)].append(line.split(","))
        elif re.match(r"(men|women|total) +,age-class", line):
            title = ("freq", line.split()[0])
            tables[(survey, title)] = []
        elif line and line[0].isalpha() and not line.startswith(("Age-class", "Stand")):
            title = line
            tables[(survey, title)] = []
    return tables


SEX_OF = {"men": "male", "women": "female", "total": "both"}


def test_detailed_tables_come_from_the_same_records():
    table = read_kof(GOLDEN / "golden.kof")
    value = cells(table)
    tables = detailed_tables(GOLDEN / "golden_detailed.prn")
    years = list(dict.fromkeys(table.year))
    classes = list(dict.fromkeys(zip(table.age_start, table.age_end)))
    assert len(classes) == 5  # four classes and all ages
    mf_names = [m for m in dict.fromkeys(table.measure) if m.startswith("mf_count_") and m[9].isdigit()]
    assert mf_names == ["mf_count_0_to_0", "mf_count_1_to_9", "mf_count_10_to_99", "mf_count_100_plus"]

    def label(start, end):
        return "Total" if pd.isna(end) else f"{start:3d} -{end - 1:3d}"

    def v(year, sex, cls, measure):
        return value[(year, sex, cls[0], None if pd.isna(cls[1]) else cls[1], measure)]

    sexes = ["male", "female", "both"]
    # Counts with their percentages for men, women and total.
    by_sex = {
        "Number (and %) with positive bloodsmear (20.0 cmm blood)": ("mf_positive", "mf_prevalence"),
        "Number (and %) with at least one adult male or female worm": ("with_worms", "worm_prevalence"),
        "Number (and %) with lymphoedema": ("lymphoedema", "lymphoedema_prevalence"),
        "Number (and %) with both microfilaraemia and lymphoedema": ("lymphoedema_and_mf", "lymphoedema_mf_prevalence"),
    }
    men_only = {
        "Number (and %) with hydrocele (men only)": ("hydrocele", "hydrocele_prevalence"),
        "Number (and %) with both microfilaraemia and hydrocele (men only)": ("hydrocele_and_mf", "hydrocele_mf_prevalence"),
    }
    assert {k[0] for k in tables} == set(range(len(years)))
    assert all(len(rows) == len(classes) for rows in tables.values() if rows), "a table lost rows"
    for i, year in enumerate(years):
        rows = tables[(i, "Population examined")]
        for cls, row in zip(classes, rows):
            assert row[0] == label(*cls)
            assert [int(x) for x in row[1::2]] == [v(year, s, cls, "examined") for s in sexes]
        for title, (count, prevalence) in by_sex.items():
            for cls, row in zip(classes, tables[(i, title)]):
                expect = [label(*cls)]
                for s in sexes:
                    n = v(year, s, cls, count)
                    p = v(year, s, cls, prevalence)
                    expect += [str(int(n)), pct(0 if math.isnan(p) else p)]
                assert row == expect, (year, title)
        for title, (count, prevalence) in men_only.items():
            for cls, row in zip(classes, tables[(i, title)]):
                p = v(year, "male", cls, prevalence)
                assert row == [label(*cls), str(int(v(year, "male", cls, count))), pct(0 if math.isnan(p) else p)]
        for cls, row in zip(classes, tables[(i, "Mean number of microfilariae per bloodsmear (Mf-positives only)")]):
            expect = [label(*cls)]
            for s in sexes:
                expect += [f4(v(year, s, cls, "mf_count_mean")), f4(v(year, s, cls, "mf_count_geomean"))]
            assert row == expect
        means = {
            "Arithmetic mean number of adult worms": ("worm_mean", 1.0, "{:.4f}"),
            "Force-of-infection I (mean no. of adult worms per year * 100)": ("foi_worms", 100.0, "{:.4f}"),
            "Force-of-infection II (mean no. of L3-larvae per year)": ("foi_larvae", 1.0, "{:.3f}"),
        }
        for title, (measure, scale, form) in means.items():
            for cls, row in zip(classes, tables[(i, title)]):
                expect = [label(*cls)] + [
                    form.format(scale * float(np.float32(v(year, s, cls, measure)))) for s in sexes
                ]
                assert row == expect, (year, title)
        for sex in ("men", "women", "total"):
            for cls, row in zip(classes, tables[(i, ("freq", sex))]):
                assert row[1].strip() == label(*cls).strip()
                assert [int(x) for x in row[2:]] == [v(year, SEX_OF[sex], cls, name) for name in mf_names]


def test_derived_measures_from_a_small_file(tmp_path):
    # Two age classes (0-4, 5-14); one survey with a class nobody was examined in.
    men = {
        "counts": [[4, 0, 4], [2, 0, 2], [1, 0, 1], [0, 0, 0], [1, 0, 1], [0, 0, 0], [1, 0, 1]],
        "means": [[0.1, 0, 0.1], [2.5, 0, 2.5], [1.5, 0, 1.5], [0.3, 0, 0.3], [7.25, 0, 7.25]],
        "freq": [[3, 1], [0, 0], [3, 1]],
    }
    path = tmp_path / "small.kof"
    path.write_bytes(encode_kof([5, 15], [0, 3], [{"time": 2000 * 12 + 6, 0: men, 2: men}], [10, 90]))
    table = read_kof(path)
    assert len(table) == 3 * 3 * 22
    assert table.scenario.unique().tolist() == ["small"]
    assert table.year.unique().tolist() == [2000.5]
    assert table.age_start.tolist()[::22] == [0, 5, 0] * 3
    assert table.age_end.tolist()[::22] == [5, 15, pd.NA] * 3
    m = table[(table.sex == "male") & (table.age_start == 0) & (table.age_end == 5)].set_index("measure").value
    expect = {
        "examined": 4, "mf_positive": 1, "with_worms": 2, "hydrocele": 1, "lymphoedema": 0,
        "hydrocele_and_mf": 1, "lymphoedema_and_mf": 0, "mf_count_0_to_2": 3, "mf_count_3_plus": 1,
        "worm_mean": 0.1, "mf_count_mean": 2.5, "mf_count_geomean": 1.5, "foi_worms": 0.3,
        "foi_larvae": 7.25, "worm_sum": float(np.float32(0.1)) * 4, "mf_count_sum": 2.5,
        "mf_prevalence": 0.25, "worm_prevalence": 0.5, "hydrocele_prevalence": 0.25,
        "lymphoedema_prevalence": 0.0, "hydrocele_mf_prevalence": 0.25, "lymphoedema_mf_prevalence": 0.0,
    }
    assert m.to_dict() == expect
    # Nobody examined: counts and means 0, prevalences empty.
    e = table[(table.sex == "male") & (table.age_start == 5)].set_index("measure").value
    assert e.filter(like="prevalence").isna().all()
    assert (e.drop(e.filter(like="prevalence").index) == 0).all()


def test_no_age_classes_and_no_surveys(tmp_path):
    path = tmp_path / "bare.b.kof"
    path.write_bytes(encode_kof([], [0], [{"time": 24000}]))
    table = read_kof(path)
    assert table.scenario.unique().tolist() == ["bare"]
    assert table.age_start.unique().tolist() == [0] and table.age_end.isna().all()
    assert table.groupby("sex", sort=False).size().to_dict() == {"male": 21, "female": 21, "both": 21}
    header_only = tmp_path / "none.kof"
    header_only.write_bytes(encode_kof([5], [0], []))
    empty = read_kof(header_only, scenario="x")
    assert empty.empty and list(empty.columns) == LONG_COLUMNS


def kof_of_three_surveys():
    return encode_kof([5, 15], [0, 1, 10], [{"time": 24000 + i} for i in range(3)])


HEADER = 12 + 8 * 2 + 4 * 3
RECORD = 8 + 12 * 3 * (12 + 3)


@pytest.mark.parametrize(
    "cut,message",
    [
        (0, "ends inside its header"),
        (3, "ends inside its header"),
        (HEADER - 4, "ends inside its header"),
        (HEADER + 1, "ends inside survey record 1 "),
        (HEADER + RECORD + 8, "ends inside survey record 2 "),
        (HEADER + 3 * RECORD - 1, "ends inside survey record 3 "),
    ],
)
def test_cut_short_files_are_named_with_the_record(tmp_path, cut, message):
    path = tmp_path / "cut.kof"
    path.write_bytes(kof_of_three_surveys()[:cut])
    with pytest.raises(KofError, match=message) as err:
        read_kof(path)
    assert str(err.value).startswith(f"{path}: ")


@pytest.mark.parametrize(
    "patch,message",
    [
        ((0, -1), "was left by a run that did not finish"),
        ((0, -2), "impossible (-2 age classes)"),
        ((0, 1 << 21), "impossible (2097152 age classes)"),
        ((4 + 8 * 2, 1 << 30), "impossible (1073741824 mf-count classes)"),
        ((4 + 8 * 2, 0), "impossible (0 mf-count classes)"),
        ((4, -5), "age-class bound -5 is outside 1 to 2147483646 years"),
        ((8, 5), "age-class bounds 5 and 5 do not ascend"),
        ((4 + 8 * 2 + 4, 2), "the first mf-count class bound 2 is above 1"),
        ((4 + 8 * 2 + 8, 12), "mf-count class bounds 12 and 10 do not ascend"),
        ((4 + 8 * 2 + 16, 99), "end with 99, not the end mark 2147483647"),
    ],
)
def test_damaged_headers(tmp_path, patch, message):
    data = bytearray(kof_of_three_surveys())
    offset, value = patch
    data[offset : offset + 4] = int(value).to_bytes(4, "little", signed=True)
    path = tmp_path / "bad.kof"
    path.write_bytes(bytes(data))
    with pytest.raises(KofError, match=re.escape(message)):
        read_kof(path)


def one_survey(**change):
    """A sound record of two age classes and two mf-count classes (men in
    class 0 only), with `change` applied: {(sex, table, cell): value}."""
    counts = [[3, 0, 3], [2, 0, 2], [1, 0, 1], [0, 0, 0], [1, 0, 1], [1, 0, 1], [1, 0, 1]]
    means = [[1.0, 0, 1.0], [4.0, 0, 4.0], [4.0, 0, 4.0], [0.5, 0, 0.5], [6.0, 0, 6.0]]
    freq = [[2, 1], [0, 0], [2, 1]]
    rec = {"time": 24006}
    for s in (0, 2):
        rec[s] = {"counts": [list(r) for r in counts], "means": [list(r) for r in means],
                  "freq": [list(r) for r in freq]}
    for (s, table, i, j), value in change.get("cells", {}).items():
        rec.setdefault(s, {"counts": [[0] * 3] * 7, "means": [[0.0] * 3] * 5, "freq": [[0, 0]] * 3})
        rec[s][table] = [list(r) for r in rec[s][table]]
        rec[s][table][i][j] = value
    rec.update({k: v for k, v in change.items() if k != "cells"})
    return rec


@pytest.mark.parametrize(
    "records,message",
    [
        ([one_survey(), one_survey(cells={(0, "counts", 2, 0): 4})], "record 2 (time 2000.50) is damaged: men, age class 1: 4 mf-positive of 3 examined"),
        ([one_survey(cells={(0, "counts", 3, 0): 2})], "men, age class 1: 2 with lymphoedema and mf of 1 with lymphoedema"),
        ([one_survey(cells={(2, "freq", 0, 0): 1})], "both sexes, age class 1: its mf-count classes hold 2 persons, not the 3 examined"),
        ([one_survey(cells={(0, "means", 1, 0): 0.0})], "arithmetic mean mf count 0 does not fit 1 mf-positive"),
        ([one_survey(cells={(0, "means", 0, 0): float("nan")})], "mean worm count nan is not a finite mean"),
        ([one_survey(cells={(0, "means", 3, 1): 0.25})], "forces of infection 0.25 and 0 where nobody was examined"),
        ([one_survey(cells={(1, "counts", 0, 0): 1, (1, "counts", 0, 2): 1, (1, "freq", 0, 0): 1, (1, "freq", 2, 0): 1})],
         "both sexes, age class 1: examined 3 is not the men's 3 plus the women's 1"),
        ([one_survey(cells={(2, "means", 4, 2): 6.5})], "both sexes, all ages: the force of infection (larvae) does not fit"),
        ([one_survey(), one_survey(time=24000)], "record 2 (time 2000.00) is damaged: its survey time does not come after the 2000.50"),
        ([one_survey(), one_survey(time=24018, blood_volume=2.0)], "blood volume 2 differs from the 1 of the first record"),
        ([one_survey(blood_volume=-1.0)], "blood volume -1 is not a finite volume"),
    ],
)
def test_damaged_records_are_named(tmp_path, records, message):
    good = tmp_path / "good.kof"
    good.write_bytes(encode_kof([5, 15], [0, 1], [one_survey()]))
    assert len(read_kof(good)) == 3 * 3 * 22
    path = tmp_path / "bad.kof"
    path.write_bytes(encode_kof([5, 15], [0, 1], records))
    with pytest.raises(KofError, match=re.escape(message)):
        read_kof(path)


def test_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        read_kof(tmp_path / "none.kof")


def _fifo(path):
    os.mkfifo(path)


def _device(path):
    os.symlink("/dev/zero", path)  # endless: read whole, it would fill the memory


def _both_verdicts(programs, path):
    """kesreport's run on the crude file at path, and read_kof's fault text (None: read whole)."""
    report = subprocess.run([str(programs["kesreport"]), path.name, "0"], cwd=path.parent,
                            capture_output=True, text=True)
    try:
        read_kof(path)
        return report, None
    except KofError as err:
        return report, str(err)


@pytest.mark.parametrize("make", [os.mkdir, _fifo, _device], ids=["folder", "fifo", "dev_zero"])
def test_only_regular_files_are_read(tmp_path, make):
    path = tmp_path / "odd.kof"
    make(path)

    def give_up(signum, frame):
        raise TimeoutError("read_kof waited on a file that is not a regular one")

    # A pipe with no writer would block the open: the alarm ends the test instead.
    before = signal.signal(signal.SIGALRM, give_up)
    signal.alarm(10)
    try:
        with pytest.raises(OSError, match="it is not a regular file"):
            read_kof(path)
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, before)


def test_refuses_the_damaged_files_that_kesreport_refuses(programs, tmp_path):
    # One bit of every field of the second survey record of the golden file:
    # the lowest (a count one off, a float one step off) and the sign.
    data = (GOLDEN / "golden.kof").read_bytes()
    header = 12 + 8 * 4 + 4 * 4
    record = 8 + 12 * 5 * (12 + 4)
    refused = 0
    for word in range(record // 4):
        for bit in (0, 31):
            damaged = bytearray(data)
            at = header + record + 4 * word + bit // 8
            damaged[at] ^= 1 << (bit % 8)
            path = tmp_path / "flip.kof"
            path.write_bytes(bytes(damaged))
            report, ours = _both_verdicts(programs, path)
            where = f"word {word}, bit {bit}: {report.stdout!r} / {ours!r}"
            assert (report.returncode != 0) == (ours is not None), where
            if ours is not None:
                refused += 1
                assert "survey record 2 (time" in ours and "survey record 2 (time" in report.stdout, where
    assert refused > record // 4  # every sign flip and the count flips at least


def _words(offset, *values, fmt="<i"):
    import struct
    return offset, b"".join(struct.pack(fmt, v) for v in values)


# Faults at the limits of the run-control fields (and values just inside
# them), in the golden file: 4 age classes (10, 20, 50, 90; weights 20, 100,
# 40, 10), 4 mf-count classes, then the survey records.
_HEADER = 12 + 8 * 4 + 4 * 4
_RECORD = 8 + 12 * 5 * (12 + 4)
_LIMIT_CASES = {
    "age bound 200 (all ages)": [_words(4 + 12, 200)],
    "age bound 0": [_words(4, 0)],
    "age bound at the end mark": [_words(4 + 12, 2147483647)],
    "weight 2e9": [_words(4 + 16 + 4, 2000000000)],
    "weight 1e9": [_words(4 + 16 + 4, 1000000000)],
    "weight -1": [_words(4 + 16 + 4, -1)],
    "first mf bound -1": [_words(8 + 32, -1)],
    "first mf bound 2": [_words(8 + 32, 2)],
    "blood volume 0": [_words(_HEADER + 4, 0.0, fmt="<f")],
    "blood volume -0": [_words(_HEADER + 4, -0.0, fmt="<f")],
    "blood volume nan": [_words(_HEADER + 4, float("nan"), fmt="<f")],
    "year 10000": [_words(_HEADER + 3 * _RECORD, 12 * 10000)],
    "year 9999": [_words(_HEADER + 3 * _RECORD, 12 * 9999 + 11)],
    "time -1": [_words(_HEADER, -1)],
}


@pytest.mark.parametrize("edits", _LIMIT_CASES.values(), ids=_LIMIT_CASES.keys())
def test_read_kof_and_kesreport_share_their_limits(programs, tmp_path, edits):
    data = bytearray((GOLDEN / "golden.kof").read_bytes())
    assert len(data) == _HEADER + 4 * _RECORD
    for offset, raw in edits:
        data[offset : offset + len(raw)] = raw
    path = tmp_path / "limit.kof"
    path.write_bytes(bytes(data))
    report, ours = _both_verdicts(programs, path)
    assert (report.returncode != 0) == (ours is not None), f"{report.stdout!r} / {ours!r}"
    if ours is not None:
        # The same fault, in the same words.
        theirs = re.search(r"damaged(?: in survey record \d+ \(time [-\d.]+\))?: (.*)$",
                           report.stdout.strip()).group(1)
        assert ours.endswith(": " + theirs), f"{report.stdout!r} / {ours!r}"


def test_a_file_cut_on_a_record_border_beside_its_run_control_file(tmp_path):
    """A crude output file cut on the border of a record reads as a run with
    fewer surveys; beside its run-control file, the reader warns."""
    import shutil
    import warnings

    from kestoran import CutShortWarning

    scenario = GOLDEN.parent / "scenario"
    for name in ("golden.kif", "golden_parameters.txt", "golden_drugs.txt"):
        shutil.copy(scenario / name, tmp_path / name)
    whole = (GOLDEN / "golden.kof").read_bytes()
    n, m = 4, 4
    cut = 12 + 8 * n + 4 * m + 2 * 4 * (2 + 3 * (n + 1) * (12 + m))
    (tmp_path / "golden.kof").write_bytes(whole[:cut])
    with pytest.warns(CutShortWarning, match=r"golden\.kof holds 2 survey records, and its "
                      r"run-control file .*golden\.kif has 4 surveys \(the last in 2009/01\)"):
        table = read_kof(tmp_path / "golden.kof")
    assert sorted(table.year.unique()) == [2000.5, 2003.5]
    (tmp_path / "golden.kof").write_bytes(whole)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        read_kof(tmp_path / "golden.kof")
