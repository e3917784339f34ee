"""Ensembles made by values set by name: scenarios.csv, parameter_sets.csv and
sensitivity.csv read back, the figure over the grid and the tornado drawn
from them, and the report page that shows both."""

import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import EXAMPLES
from kestoran import read_ensemble, read_parameter_sets, read_scenarios, read_sensitivity
from kestoran.report import write_report
from kestoran.scenario_plots import grid_figure, tornado_figure
from kestoran.scenarios import elimination_grid, swept_fields, tornado_rows

PRIORS = ("# two biological parameters and one held fixed\n"
          "biting_rate              uniform      1500 2500\n"
          "establishment_ratio      log_uniform  0.002 0.005\n"
          "mf_survival              fixed        0.9\n")


@pytest.fixture(scope="module")
def grid(programs, tmp_path_factory):
    """A coverage x rounds grid of the test scenario with 8 parameter sets."""
    work = tmp_path_factory.mktemp("grid")
    for name in ("test.kif", "test_parameters.txt", "test_drugs.txt"):
        shutil.copy(EXAMPLES / name, work / name)
    (work / "priors.txt").write_text(PRIORS)
    subprocess.run([str(programs["kesmodel"]), "--sample", "8", "--prior", "priors.txt", "--quiet",
                    "--grid", "round_coverage=0.5,0.9", "--grid", "n_rounds=3,6", "--out", "grid",
                    "test"], cwd=work, check=True, capture_output=True)
    return read_ensemble(work / "grid")


def artists(fig, gid):
    return [a for ax in fig.axes for a in ax.findobj() if a.get_gid() == gid]


def test_the_tables_read_back(grid):
    scenarios = read_scenarios(grid.path)
    assert list(scenarios.columns) == ["scenario", "run", "round_coverage", "n_rounds"]
    assert scenarios.scenario.tolist() == grid.scenarios
    assert scenarios.round_coverage.tolist() == [0.5, 0.5, 0.9, 0.9]
    assert scenarios.n_rounds.tolist() == [3, 6, 3, 6]
    assert swept_fields(scenarios) == ["round_coverage", "n_rounds"]

    sets = read_parameter_sets(grid.path)
    assert list(sets.columns) == ["draw", "seed", "biting_rate", "establishment_ratio",
                                  "mf_survival"]
    assert sets.draw.tolist() == list(range(8))
    assert sets.seed.tolist() == grid.seeds[grid.seeds.scenario == grid.scenarios[0]].seed.tolist()
    # The strata of the sample: one value in each eighth of the range (of the
    # logarithm; the biting rate is rounded to whole bites).
    at = np.log(sets.establishment_ratio / 0.002) / np.log(0.005 / 0.002)
    assert sorted(np.floor(8 * at).astype(int)) == list(range(8))
    assert sets.biting_rate.between(1500, 2500).all()
    assert (sets.mf_survival == 0.9).all()

    sensitivity = read_sensitivity(grid.path)
    assert set(sensitivity.field) == {"biting_rate", "establishment_ratio"}
    assert set(sensitivity.outcome) == {"mf_prevalence", "mf_stays_below_1pct"}
    assert (sensitivity.draws == 8).all()
    assert sensitivity.prcc.dropna().between(-1, 1).all()
    assert sensitivity.p_value.dropna().between(0, 1).all()
    # Before the rounds, mf prevalence rises with the establishment ratio.
    first = sensitivity[(sensitivity.year == 1990.5) & (sensitivity.outcome == "mf_prevalence")
                        & (sensitivity.field == "establishment_ratio")]
    assert (first.prcc > 0.5).all()
    # A folder without them.
    assert read_scenarios(grid.path / grid.scenarios[0]) is None


def test_the_grid_figure_shows_the_probability_of_every_scenario(grid):
    table = elimination_grid(grid)
    s = grid.summary
    last = s[(s.measure == "mf_prevalence") & (s.statistic == "prob_stays_below_1pct")]
    year = last.year.max()
    fig = grid_figure(grid)
    assert fig is not None and f"{'July' if year % 1 else 'January'}" in fig._suptitle.get_text()
    for _, row in table.iterrows():
        expect = last[(last.scenario == row.scenario) & (last.year == year)].value.iloc[0]
        assert row.probability == expect
        (text,) = artists(fig, f"cell:{row.scenario}")
        assert text.get_text() == f"{expect:.2f}"
        assert bool(artists(fig, f"reached:{row.scenario}")) == (expect >= 0.9)


def test_the_tornado_shows_each_fields_prcc_largest_first(grid):
    sensitivity = read_sensitivity(grid.path)
    outcome, year = "mf_prevalence", 1999.5
    fig = tornado_figure(grid, outcome, year, scenarios=grid.scenarios[:2])
    for scenario in grid.scenarios[:2]:
        rows = tornado_rows(sensitivity, scenario, outcome, year)
        assert list(rows.prcc.abs()) == sorted(rows.prcc.abs(), reverse=True)
        for _, r in rows.iterrows():
            (bar,) = artists(fig, f"prcc:{scenario}:{r.field}")
            assert bar.get_width() == pytest.approx(r.prcc, rel=1e-12)
    assert tornado_figure(read_ensemble(grid.path), "no_such_outcome") is None


def test_the_report_page_shows_both(grid, tmp_path):
    text = write_report(grid, tmp_path / "grid.html").read_text()
    assert "Probability of elimination across the scenarios" in text
    assert "Sensitivity to the draws&#x27; parameter sets" in text
    assert "the parameter sets of the draws" in text
    assert text.count("<svg") == 5
