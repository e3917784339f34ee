"""The package's readers against the tables that the programs write: the
reader of crude output files against kesreport --csv, and the ensemble's
tables against each other."""

import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from conftest import GOLDEN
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


def test_ensemble_tables_agree_with_each_other(ens):
    draws = ens.draws
    assert list(draws.columns[:3]) == ["scenario", "draw", "seed"]
    assert draws[["scenario", "draw", "seed"]].drop_duplicates().reset_index(drop=True).equals(ens.seeds)
    # Each draw's rows are those of its crude output file.
    for r in ens.seeds.itertuples():
        mine = read_kof(ens.path / r.scenario / f"draw_{r.draw}.kof", scenario=r.scenario)
        theirs = draws[(draws.scenario == r.scenario) & (draws.draw == r.draw)].drop(columns=["draw", "seed"])
        assert_frame_equal(mine, theirs.reset_index(drop=True), check_exact=True)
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
