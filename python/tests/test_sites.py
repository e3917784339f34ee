"""A sites folder read and drawn: the tables of a small run of the sites
example, the figures of the probability of elimination by year per site."""

import shutil
import subprocess

import pytest

from conftest import EXAMPLES
from kestoran.__main__ import main
from kestoran.sites import is_sites, make_sites_figures, read_sites

# Two sites of the example made small: 200 persons from 1960.
TABLE = """iu_id,run,population,baseline_prevalence,baseline_examined,baseline_year,baseline_month,mda,start_year
KT002,sites.kif,200,0.18,200,2015,7,2016/10:0.67:DA;2018/10:0.66:DA;2020/10:0.6:DA,1960
KT004,sites.kif,200,0.195,500,2017,7,2020/10:0.63:DA,1960
"""


@pytest.fixture(scope="module")
def sites(programs, tmp_path_factory):
    work = tmp_path_factory.mktemp("sites")
    for name in ("sites.kif", "sites_parameters.txt", "sites_drugs.txt", "scenarios.csv",
                 "priors.txt"):
        shutil.copy(EXAMPLES / "sites" / name, work / name)
    (work / "sites.csv").write_text(TABLE)
    subprocess.run([str(programs["kesmodel"]), "--sites", "sites.csv", "--scenarios",
                    "scenarios.csv", "--prior", "priors.txt", "--draws", "3", "--particles", "20",
                    "--target-ess", "20", "--budget", "40", "--quiet"],
                   cwd=work, check=True, capture_output=True)
    return work / "sites.sites"


def test_the_tables_of_every_site(sites):
    assert is_sites(sites)
    s = read_sites(sites)
    assert s.sites == ["KT002", "KT004"]
    assert s.scenarios == ["continue", "ida", "stop", "vc"]
    assert list(s.status["status"]) == ["done", "done"]
    e = s.elimination
    assert set(e["iu_id"]) == {"KT002", "KT004"}
    assert e["prob_mf_below_1pct"].between(0, 1).all()
    # A draw below 1 % from a survey on is below 1 % there.
    assert (e["prob_mf_stays_below_1pct"] <= e["prob_mf_below_1pct"] + 1e-12).all()
    tas = e.dropna(subset=["prob_tas_passed"])
    assert tas["year"].min() == pytest.approx(2021.5)
    assert len(s.years) == 2 * 4
    wide = s.ntdmc()
    assert list(wide.columns[:8]) == ["iu_id", "scenario", "year_id", "age_start", "age_end",
                                      "measure", "draw_0", "draw_1"]


def test_the_figures(sites, tmp_path):
    figures = make_sites_figures(read_sites(sites))
    assert set(figures) == {"sites_elimination", "sites_tas"}
    assert main(["plot", str(sites), "-o", str(tmp_path), "--format", "png"]) == 0
    assert (tmp_path / "sites_elimination.png").stat().st_size > 10000
    # A page is made of one site's projection, not of the whole folder.
    assert main(["report", str(sites), "-o", str(tmp_path / "page.html")]) == 1
