"""A calibration folder read, drawn and reported; the page of an ensemble
projected from it."""

import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import EXAMPLES
from kestoran.calibration import (fit_figure, posterior_figure, read_calibration,
                                  render_calibration_report, weighted_quantile)
from kestoran.scenarios import read_parameter_sets

# The endemic example made small: 300 persons from 1950, surveys every five
# years from 1955 to 1985.
SMALL = ["--set", "initial_size=300", "--set", "start_year=1950", "--set", "end_year=1986",
         "--set", "survey_year=1955", "--set", "n_surveys=7"]
DATA = """year,month,age_start,age_end,sex,measure,examined,positive
1985,7,0,15,both,mf,60,2
1985,7,15,,male,mf,50,7
1985,7,15,,female,mf,50,4
1985,7,5,10,both,antigen,40,6
"""


@pytest.fixture(scope="module")
def calibration(programs, tmp_path_factory):
    work = tmp_path_factory.mktemp("cal")
    for name in ("endemic.kif", "endemic_parameters.txt", "endemic_drugs.txt"):
        shutil.copy(EXAMPLES / "endemic" / name, work / name)
    (work / "data.csv").write_text(DATA)
    (work / "priors.txt").write_text("biting_rate log_uniform 1000 4000\n"
                                     "establishment_ratio fixed 0.0018\n")
    subprocess.run([str(programs["kesmodel"]), "--calibrate", "data.csv", "--prior", "priors.txt",
                    "--particles", "60", "--budget", "180", "--quiet", *SMALL, "endemic"],
                   cwd=work, check=True, capture_output=True)
    return work


def test_the_folder_reads_into_its_tables(calibration):
    cal = read_calibration(calibration / "endemic.calibration")
    post = cal.posterior
    assert len(post) == 180 and set(post["round"]) == {0, 1, 2}
    assert post["weight"].sum() == pytest.approx(1.0, abs=1e-12)
    assert cal.fields == ["biting_rate", "establishment_ratio"]
    assert cal.varied == ["biting_rate"]
    assert (post["establishment_ratio"] == 0.0018).all()
    assert post["biting_rate"].between(1000, 4000).all()
    data = pd.read_csv(calibration / "data.csv")
    assert list(cal.fit["positive"]) == list(data["positive"])
    assert np.allclose(cal.fit["observed"], data["positive"] / data["examined"])
    assert (cal.fit["observed_low"] <= cal.fit["observed"]).all()
    assert (cal.fit["simulated_low"] <= cal.fit["simulated_high"]).all()
    assert int(cal.summary["simulated"]) == 180 and float(cal.summary["ess"]) > 0
    summary = cal.posterior_summary().set_index("field")
    w, x = post["weight"].to_numpy(), post["biting_rate"].to_numpy()
    assert summary.loc["biting_rate", "mean"] == pytest.approx(float(np.sum(w * x)))
    assert summary.loc["biting_rate", "p50"] == weighted_quantile(x, w, 0.5)
    assert summary.loc["biting_rate", "prior"] == "log_uniform 1000 4000"


def test_the_figures_draw_the_posterior_and_the_fit(calibration):
    cal = read_calibration(calibration / "endemic.calibration")
    fig = posterior_figure(cal)
    ax = fig.axes[0]
    bars = [p for p in ax.patches if p.get_gid() == "posterior:biting_rate"]
    assert bars, "the posterior's histogram"
    x, w = cal.posterior["biting_rate"].to_numpy(), cal.posterior["weight"].to_numpy()
    marks = sorted(line.get_xdata()[0] for line in ax.lines if line.get_gid() == "interval:biting_rate")
    assert marks == [weighted_quantile(x, w, 0.025), weighted_quantile(x, w, 0.975)]
    fig = fit_figure(cal)
    observed = [c for ax in fig.axes for c in ax.containers if c.get_label().startswith("observed")]
    points = np.concatenate([c.lines[0].get_xdata() for c in observed])
    by_panel = cal.fit.sort_values(["year", "month", "measure"], kind="stable")
    assert np.allclose(sorted(points), sorted(100 * by_panel["observed"]))


def test_the_page_and_the_command(calibration, tmp_path):
    cal = read_calibration(calibration / "endemic.calibration")
    page = render_calibration_report(cal)
    assert "Posterior of each field" in page and "log_uniform 1000 4000" in page
    assert page.count("<svg") == 2
    out = tmp_path / "cal.html"
    subprocess.run(["/usr/bin/python3", "-m", "kestoran", "report",
                    str(calibration / "endemic.calibration"), "-o", str(out)], check=True,
                   cwd=EXAMPLES.parent / "python", capture_output=True)
    assert out.read_text().startswith("<!DOCTYPE html>")


def test_a_projection_carries_the_calibration_to_its_page(calibration, programs):
    from kestoran.report import render_report
    from kestoran.results import load

    subprocess.run([str(programs["kesmodel"]), "--draws", "6", "--from-calibration",
                    "endemic.calibration", "--quiet", *SMALL, "--out", "proj", "endemic"],
                   cwd=calibration, check=True, capture_output=True)
    drawn = pd.read_csv(calibration / "proj" / "calibration.csv")
    sets = pd.read_csv(calibration / "proj" / "parameter_sets.csv")
    post = read_calibration(calibration / "endemic.calibration").posterior.set_index("particle")
    assert list(sets["seed"]) == list(post.loc[drawn["particle"], "seed"])
    assert list(sets["biting_rate"]) == list(post.loc[drawn["particle"], "biting_rate"])
    # Each draw has a future of its own: its future seed, no field of the sets.
    read = read_parameter_sets(calibration / "proj")
    assert list(read.columns[:3]) == ["draw", "seed", "future_seed"]
    assert read["future_seed"].dtype == np.int64 and read["future_seed"].is_unique
    page = render_report(load(calibration / "proj"))
    assert "particles of the calibration" in page
