"""The package's readers against the tables that the programs write: the
reader of crude output files against kesreport --csv, and the ensemble's
tables against each other."""

import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from conftest import EXAMPLES, GOLDEN
from ensemble_fixture import summarise
from kestoran import read_ensemble, read_kof, read_long_csv
from test_kof import PAIRS


@pytest.mark.parametrize("kof", [kof for kof, _ in PAIRS])
def test_reader_gives_the_rows_and_values_of_kesreport_csv(programs, tmp_path, kof):
    copy = tmp_path / (GOLDEN / kof).name
    shutil.copy(GOLDEN / kof, copy)
    subprocess.run([str(programs["kesreport"]), "--csv", copy.name], cwd=tmp_path, check=True,
                   capture_output=True)
    written = copy.with_suffix(".csv")
    ours = read_kof(copy)
    assert_frame_equal(ours, read_long_csv(written), check_exact=True)
    # Plain pandas reads the same rows; its default float parser is off by up to
    # about 2e-13 of a value (float_precision="round_trip" reads them exactly).
    plain = pd.read_csv(written)
    assert list(plain.columns) == list(ours.columns) and len(plain) == len(ours)
    assert np.allclose(plain.value, ours.value, rtol=1e-12, atol=0, equal_nan=True)


@pytest.fixture(scope="module")
def ens(ensemble_dir):
    return read_ensemble(ensemble_dir)


def plain(table: pd.DataFrame) -> pd.DataFrame:
    """The table with its categorical columns as text, as read_kof gives them."""
    return table.astype({c: object for c in table.columns if table[c].dtype == "category"})


def test_ensemble_tables_agree_with_each_other(ens):
    draws = ens.draws
    assert list(draws.columns[:3]) == ["scenario", "draw", "seed"]
    assert plain(draws[["scenario", "draw", "seed"]].drop_duplicates().reset_index(drop=True)).equals(ens.seeds)
    # Each draw's rows are those of its crude output file.
    for r in ens.seeds.itertuples():
        mine = read_kof(ens.path / r.scenario / f"draw_{r.draw}.kof", scenario=r.scenario)
        theirs = draws[(draws.scenario == r.scenario) & (draws.draw == r.draw)].drop(columns=["draw", "seed"])
        assert_frame_equal(mine, plain(theirs.reset_index(drop=True)), check_exact=True)
    # ntdmc.csv is draws.csv for both sexes, one column per draw.
    wide = ens.ntdmc
    both = draws[draws.sex == "both"]
    for i in range(ens.n_draws):
        d = both[both.draw == i]
        assert np.array_equal(wide[f"draw_{i}"].to_numpy(), d.value.to_numpy(), equal_nan=True)
    assert np.array_equal(wide.year_id.to_numpy(), both[both.draw == 0].year.to_numpy())


def test_summary_agrees_with_its_draws(ens):
    keys = ["scenario", "year", "sex", "age_start", "age_end", "measure", "statistic"]
    ours = summarise(ens.draws).assign(age_end=lambda t: t.age_end.astype(float))
    theirs = ens.summary.assign(age_end=lambda t: t.age_end.astype(float))
    assert len(ours) == len(theirs)
    both = theirs.merge(ours, on=keys, how="outer", suffixes=("", "_ours"), indicator=True)
    assert (both._merge == "both").all()
    assert np.allclose(both.value, both.value_ours, rtol=1e-12, atol=0, equal_nan=True)
    probs = both[both.statistic.str.startswith(("prob", "first"))]
    assert np.array_equal(probs.value, probs.value_ours, equal_nan=True)


@pytest.fixture(scope="module")
def draws_from(ensemble_dir, programs, tmp_path_factory):
    """`.draws` of a copy of the ensemble folder that has only the tables
    named (and the summary); each copy made once."""
    copies = {}

    def draws(tables, **query):
        if tables not in copies:
            copy = tmp_path_factory.mktemp("only") / "ens"
            shutil.copytree(ensemble_dir, copy,
                            ignore=shutil.ignore_patterns("draws.csv*", "cells.csv*"))
            subprocess.run([str(programs["kesreport"]), "--ensemble", str(copy), "--tables",
                            tables + ",summary"], check=True, capture_output=True)
            copies[tables] = copy
        return read_ensemble(copies[tables], **query).draws

    return draws


@pytest.mark.parametrize("tables", ["cells", "cells.gz", "draws.gz"])
def test_draws_are_the_same_from_every_table_that_holds_them(ensemble_dir, draws_from, tables):
    # cells.csv leaves out the seeds, the sums and the prevalences: formed
    # again they are draws.csv's values to the last bit, in draws.csv's order.
    want = read_long_csv(ensemble_dir / "draws.csv")
    assert_frame_equal(plain(draws_from(tables)), want, check_exact=True)


def test_draws_of_the_programme_example_from_its_cells(programs, tmp_path):
    # Antigen counts, rounds and the stopping rule: the antigen prevalence is
    # formed again, the TAS ages have rows of their own.
    work = tmp_path / "programme"
    work.mkdir()
    for name in ("da.kif", "da.txt", "programme_parameters.txt"):
        shutil.copy(EXAMPLES / "programme" / name, work / name)
    subprocess.run([str(programs["kesmodel"]), "--draws", "3", "--quiet", "--tables",
                    "draws,cells.gz,summary", "da"], cwd=work, check=True, capture_output=True)
    folder = work / "da.ensemble"
    want = read_long_csv(folder / "draws.csv")
    assert {"antigen_prevalence", "mda_stopped", "rounds_given"} <= set(want.measure)
    (folder / "draws.csv").unlink()
    got = read_ensemble(folder).draws
    assert_frame_equal(plain(got), want, check_exact=True)


QUERIES = [
    dict(measures="mf_prevalence"),
    dict(measures=["examined", "worm_sum"], sexes="female", ages=[(5, 15), "all"]),
    dict(scenarios="test_vc", years=2002, ages=0),
    dict(years=[1999.5, 2008], sexes=["male", "both"], measures="mf_count_geomean"),
]


@pytest.mark.parametrize("query", QUERIES)
@pytest.mark.parametrize("tables", ["draws", "cells.gz"])
def test_a_query_reads_the_rows_it_asks_for_and_no_others(ensemble_dir, draws_from, query, tables):
    full = read_ensemble(ensemble_dir)
    asked = read_ensemble(ensemble_dir, **query)

    def wanted(t, year="year"):
        keep = pd.Series(True, index=t.index)
        for key, column in (("scenarios", "scenario"), ("measures", "measure"), ("sexes", "sex")):
            if key in query and column in t:
                names = query[key] if isinstance(query[key], list) else [query[key]]
                keep &= t[column].isin(names)
        if "years" in query:
            years = query["years"] if isinstance(query["years"], list) else [query["years"]]
            keep &= t[year].round(2).isin([y for y in years if y != int(y)]) | \
                np.floor(t[year].round(2)).isin([y for y in years if y == int(y)]) | \
                (t[year].isna() if year == "year" and "statistic" in t else False)
        if "ages" in query:
            ages = query["ages"] if isinstance(query["ages"], list) else [query["ages"]]
            hit = pd.Series(False, index=t.index)
            for a in ages:
                if a == "all":
                    hit |= t.age_end.isna()
                elif isinstance(a, tuple):
                    hit |= (t.age_start == a[0]) & (t.age_end == a[1]).fillna(False)
                else:
                    hit |= (t.age_start == a) & t.age_end.notna()
            keep &= hit
        return t[keep.to_numpy()].reset_index(drop=True)

    assert_frame_equal(plain(asked.summary), plain(wanted(full.summary)), check_exact=True)
    assert len(asked.summary) > 0
    got = draws_from(tables, **query)
    assert_frame_equal(plain(got), plain(wanted(full.draws)), check_exact=True)
    assert len(got) > 0
    if query.get("sexes") in (None, ["male", "both"]):
        assert_frame_equal(plain(asked.ntdmc), plain(wanted(full.ntdmc, "year_id")),
                           check_exact=True)


def test_the_text_columns_are_categorical(ens):
    for table in (ens.summary, ens.draws):
        for column in ("scenario", "sex", "measure"):
            assert table[column].dtype == "category"
    assert ens.summary.statistic.dtype == "category"
