"""The programme on the figures and the page: MDA stopped and restarted,
the pre-TAS and TAS passed, resurgence and antigen prevalence, from the side
files of the programme example (with MDA restarted after a failed TAS 2 or
3), and the rounds with their ages, drug names and coverage of all."""

import re
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import EXAMPLES
from kestoran.plots import antigen_figure, make_figures, programme_figure
from kestoran.programme import (ScenarioProgramme, antigen_series, read_tas_file,
                                stop_probabilities, tas_outcomes)
from kestoran.report import render_report, write_report
from kestoran.results import load
from kestoran.runcontrol import read_drug_names, read_schedule
from test_report import open_in_browser

DRAWS = 12


@pytest.fixture(scope="module")
def restarted(programs, tmp_path_factory):
    """The da example with restart_mda 2, as an ensemble and as one run."""
    work = tmp_path_factory.mktemp("restart")
    for p in (EXAMPLES / "programme").iterdir():
        if p.is_file() and p.suffix in (".kif", ".txt", ".dat"):
            shutil.copy(p, work / p.name)
    (work / "dr.kif").write_text((work / "da.kif").read_text() + "restart_mda 2\n")
    for args in (["dr"], ["--draws", str(DRAWS), "--quiet", "dr"]):
        subprocess.run([str(programs["kesmodel"]), *args], cwd=work, check=True,
                       capture_output=True)
    return work


def cells(page):
    return re.sub(r"<td [^>]*>", "<td>", page)


def test_a_run_reckons_the_programme_as_the_ensemble_tables_do(restarted):
    """Each draw read as a run: the mean of its 1-or-0 conditions over the
    draws is the ensemble's probability, survey by survey."""
    ens = load(restarted / "dr.ensemble")
    expected = stop_probabilities(ens, "dr")
    assert list(expected.columns) == ["MDA stopped", "MDA restarted", "resurgence after stopping"]
    runs = [stop_probabilities(load(restarted / "dr.ensemble" / "dr" / f"draw_{d}.kof"),
                               f"draw_{d}") for d in range(DRAWS)]
    mean = sum(runs) / DRAWS
    pd.testing.assert_frame_equal(mean, expected, check_names=False, atol=1e-12)
    # The example restarts MDA in some draws: the rule is exercised.
    assert expected["MDA restarted"].max() > 0
    assert expected["MDA stopped"].iloc[-1] > 0


def test_tas_outcomes_by_survey_and_year(tmp_path):
    header = "scenario,year,survey,test,age_start,age_end,eligible,tested,positive,cutoff,passed\n"
    files = [
        "s,2005.50,pretas,mf,5,,900,300,1,2,1\ns,2005.50,tas1,antigen,6,8,70,70,1,1,1\n"
        "s,2007.50,tas2,antigen,6,8,60,60,2,1,0\n",
        "s,2005.50,pretas,mf,5,,880,300,4,2,0\n",
    ]
    frames = []
    for d, rows in enumerate(files):
        path = tmp_path / f"draw_{d}.tas.csv"
        path.write_text(header + rows)
        frames.append(read_tas_file(path).assign(draw=d))
    t = tas_outcomes(ScenarioProgramme(2, pd.concat(frames, ignore_index=True), [[], []]))
    assert list(t.survey) == ["pretas", "tas1", "tas2"]
    pretas = t.iloc[0]
    assert (pretas.held, pretas.passed, pretas.pass_rate, pretas.held_share) == (2, 1, 0.5, 1.0)
    assert pretas.eligible == 890 and pretas.positive == 2.5
    assert (t.iloc[2].held, t.iloc[2].pass_rate, t.iloc[2].held_share) == (1, 0.0, 0.5)
    (tmp_path / "bad.tas.csv").write_text(header + "s,2005.50,tas1,antigen,6,8,70,x,1,1,1\n")
    with pytest.raises(ValueError, match="bad.tas.csv:2"):
        read_tas_file(tmp_path / "bad.tas.csv")


def test_the_figures_draw_the_tables(restarted):
    ens = load(restarted / "dr.ensemble")
    assert list(make_figures(ens)) == ["mf_prevalence", "elimination", "age_profile", "programme",
                                       "antigen"]
    fig = programme_figure(ens)
    p = stop_probabilities(ens, "dr")

    def artist(gid):
        found = fig.findobj(lambda a: a.get_gid() == gid)
        assert len(found) == 1, gid
        return found[0]

    for name in p.columns:
        line = artist(f"prob:{name}:dr")
        assert np.allclose(line.get_ydata(), p[name].to_numpy())
    t = tas_outcomes(ens.programme["dr"])
    tas1 = t[t.survey == "tas1"]
    offsets = artist("tas:tas1:dr").get_offsets()
    assert np.allclose(offsets[:, 0], tas1.year) and np.allclose(offsets[:, 1], tas1.pass_rate)
    fig = antigen_figure(ens)
    median = antigen_series(ens, "dr", (6, 8))["p50"]
    line = fig.findobj(lambda a: a.get_gid() == "median:antigen:tas_ages:dr")[0]
    assert np.allclose(line.get_ydata(), 100 * median.to_numpy())


def test_the_page_shows_the_programme_and_a_browser_opens_it(restarted, tmp_path):
    ens = load(restarted / "dr.ensemble")
    path = write_report(ens, tmp_path / "dr.html")
    page = cells(path.read_text())
    assert "<h2>Programme</h2>" in page
    for figure in ("programme", "antigen"):
        assert f'<figure id="figure-{figure}">' in page
    t = tas_outcomes(ens.programme["dr"])
    first = t[t.survey == "tas1"].iloc[0]
    assert (f"<td>TAS 1</td><td>{first.year:.2f} (July {int(first.year)})</td>"
            f"<td>{first.held} of {DRAWS}</td><td>{100 * first.pass_rate:.0f} %</td>") in page
    # The rounds: the drug's name, the ages, the coverage of the eligible and of all.
    sides = pd.concat([pd.read_csv(restarted / "dr.ensemble" / "dr" / f"draw_{d}.mda.csv")
                       for d in range(DRAWS)])
    first_round = sides[(sides["round"] == 1) & (sides.status == "given")].coverage.mean()
    assert ("<td>1</td><td>October 2000</td><td>DEC + albendazole (DA) (1)</td>"
            "<td>2 and over</td><td>all of the ages</td><td>given in every draw</td>"
            f"<td>80 %</td><td>{100 * first_round:.1f} %</td>") in page
    # A real browser opens it without errors and builds all five figures.
    _, dom, errors = open_in_browser(tmp_path, path)
    assert errors == []
    names = re.findall(r'<figure id="figure-([a-z_]+)">', dom)
    assert names == ["mf_prevalence", "elimination", "age_profile", "programme", "antigen"]

    run = cells(render_report(load(restarted / "dr.kof")))
    assert "<h2>Programme</h2>" in run and "<td>TAS 1</td>" in run


def test_drug_names_and_the_ages_of_each_round(tmp_path):
    assert read_drug_names(EXAMPLES / "drugs" / "ia.txt")[0].startswith("ivermectin")
    assert len(read_drug_names(EXAMPLES / "drugs" / "ia.txt")) == 2
    kif = (EXAMPLES / "programme" / "da.kif").read_text().replace(
        "treat_ages 2", "treat_ages 2\nround_ages 3 5 70")
    (tmp_path / "r.kif").write_text(kif)
    s = read_schedule(tmp_path / "r.kif")
    assert s.round_ages(1) == (2, None) and s.round_ages(3) == (5, 70)


def test_the_page_reads_only_the_measures_it_shows(restarted, ensemble_dir):
    # load() reads FIGURE_MEASURES of the summary; the page of the whole
    # summary is the same page.
    from kestoran.report import render_report
    from kestoran.results import FIGURE_MEASURES, read_ensemble

    for folder in (restarted / "dr.ensemble", ensemble_dir):
        few, whole = load(folder), read_ensemble(folder)
        assert set(few.summary.measure) == set(FIGURE_MEASURES) & set(whole.summary.measure)
        assert len(few.summary) < len(whole.summary) / 3
        assert render_report(few) == render_report(whole)
