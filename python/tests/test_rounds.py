"""The treatment rounds marked on the figures and listed on the report page:
those a run gave, by its side file of rounds where it has one (the programme
example, which stops MDA after five of its twenty rounds), else those its
calendar reaches."""

import re
import shutil
import subprocess
import sys

import pandas as pd
import pytest

from conftest import EXAMPLES, HERE
from kestoran.plots import prevalence_figure
from kestoran.report import _round_status, render_report
from kestoran.results import ResultsError, baseline_year, load
from kestoran.rounds import held_by_schedule
from kestoran.runcontrol import Round, Schedule

DRAWS = 8


@pytest.fixture(scope="module")
def programme(programs, tmp_path_factory):
    """The da example run once and as an ensemble of a few draws, in a folder
    of its own."""
    work = tmp_path_factory.mktemp("programme")
    for p in (EXAMPLES / "programme").iterdir():
        if p.is_file() and p.suffix in (".kif", ".txt", ".dat"):  # not what runs left there
            shutil.copy(p, work / p.name)
    for args in (["da"], ["--draws", str(DRAWS), "--quiet", "da"]):
        subprocess.run([str(programs["kesmodel"]), *args], cwd=work, check=True, capture_output=True)
    return work


def marks(fig, gid):
    return sorted(line.get_xdata()[0] for line in fig.findobj(lambda a: a.get_gid() == gid))


def cells(page):
    return re.sub(r"<td [^>]*>", "<td>", page)


def test_a_run_marks_the_rounds_its_side_file_gives(programme):
    side = pd.read_csv(programme / "da.mda.csv")
    given = side[side.status == "given"]
    assert len(given) == 5 and (side.status == "cancelled").sum() == 15
    run = load(programme / "da.kof")
    fig = prevalence_figure(run)
    assert marks(fig, "round:da") == pytest.approx(sorted(given.year), abs=0.005)
    assert marks(fig, "round_some:da") == []
    # The age profile's default survey: the last one before the first round given.
    assert baseline_year(run) == 2000.5
    page = cells(render_report(run))
    assert "20 planned, 5 given;" in page
    assert page.count("<td>all of the ages</td><td>given</td>") == 5
    assert page.count("<td>all of the ages</td><td>cancelled: MDA had stopped</td>") == 15


def test_an_ensemble_marks_apart_the_rounds_given_in_some_draws(programme):
    ens = load(programme / "da.ensemble")
    sides = pd.concat([pd.read_csv(programme / "da.ensemble" / "da" / f"draw_{d}.mda.csv")
                       for d in range(DRAWS)])
    counts = sides[sides.status == "given"].groupby("year").size()
    every = sorted(counts[counts == DRAWS].index)
    some = counts[counts < DRAWS]
    assert len(every) == 5 and len(some) > 0  # the stop varies from draw to draw
    fig = prevalence_figure(ens)
    assert marks(fig, "round:da") == pytest.approx(every, abs=0.005)
    assert marks(fig, "round_some:da") == pytest.approx(sorted(some.index), abs=0.005)
    page = cells(render_report(ens))
    for year, n in some.items():
        assert f"{n} of {DRAWS} draws, cancelled in {DRAWS - n}" in page, year
    never = 20 - len(counts)
    assert page.count("<td>cancelled in every draw: MDA had stopped</td>") == never
    assert f"20 planned, 5 given in every draw and {len(some)} more in some;" in page


def schedule(months, start=2000, end=2010):
    return Schedule(path="x.kif", parameter_file="", drug_file="", start_year=start, end_year=end,
                    rounds=[Round(12 * y + m - 1, 0.8, 1, 0) for y, m in months])


@pytest.mark.parametrize("months,held,statuses", [
    ([(2001, 10), (2002, 10)], [1, 2], ["given", "given"]),
    # The calendar waits for each round in turn: one before the start, or one
    # that does not come after the round before it, holds up all that follow.
    ([(1999, 10), (2001, 10)], [],
     ["not held: before the run starts", "not held: round 1 holds it up"]),
    ([(2001, 10), (2001, 10), (2003, 1)], [1],
     ["given", "not held: it does not come after round 1", "not held: round 2 holds it up"]),
    ([(2002, 1), (2001, 6)], [1], ["given", "not held: it does not come after round 1"]),
    # January of the end year is the run's last month, and held.
    ([(2009, 6), (2010, 1), (2010, 2)], [1, 2], ["given", "given", "not held: after the run ends"]),
])
def test_without_a_side_file_the_rounds_the_calendar_reaches(months, held, statuses):
    s = schedule(months)
    assert [r.number for r in held_by_schedule(s).held] == held
    rounds = held_by_schedule(s).by_number()
    assert [_round_status(rounds, s, n) for n in range(1, len(months) + 1)] == statuses


def kestoran(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "kestoran", *map(str, args)], cwd=cwd,
                          env={"PYTHONPATH": str(HERE.parent), "PATH": "/usr/bin:/bin"},
                          capture_output=True, text=True)


def test_a_run_without_its_side_file_marks_its_schedule_and_says_so(programme, tmp_path):
    for name in ("da.kof", "da.kif"):
        shutil.copy(programme / name, tmp_path / name)
    run = load(tmp_path / "da.kof")
    assert run.held_rounds.known_from == "schedule" and len(run.held_rounds.held) == 20
    done = kestoran("plot", tmp_path / "da.kof", "-o", tmp_path / "out", "--format", "svg")
    assert done.returncode == 0
    assert "no side file of rounds (.mda.csv) was found, though" in done.stderr
    assert "every round its schedule reaches is marked, cancelled ones too" in done.stderr


@pytest.mark.parametrize("edit,message", [
    (lambda t: t.replace("given", "maybe", 1), r"da\.mda\.csv:2: the status \"maybe\" is neither"),
    (lambda t: t.replace("2000.75", "20x0.75", 1), r"da\.mda\.csv:2: the year \"20x0\.75\" is not a year"),
    (lambda t: t.replace(",1,1,given", ",one,1,given", 1), r"da\.mda\.csv:2: the round \"one\""),
    (lambda t: t.replace("scenario,year", "scenario,when", 1), r"da\.mda\.csv:1: the header is not"),
    (lambda t: t.replace(",cancelled,,,,,", ",cancelled,,,,", 1), r"da\.mda\.csv:7: 9 fields, not 10"),
    # Another run's file: its rounds are not those the run-control file plans.
    (lambda t: t.replace("2001.75", "2001.50", 1),
     r"da\.mda\.csv: round 2 in 2001/07, where .*da\.kif plans it in 2001/10: the file is not of this run"),
])
def test_a_side_file_that_is_damaged_or_not_the_runs_is_refused(programme, tmp_path, edit, message):
    for name in ("da.kof", "da.kif"):
        shutil.copy(programme / name, tmp_path / name)
    (tmp_path / "da.mda.csv").write_text(edit((programme / "da.mda.csv").read_text()))
    with pytest.raises(ResultsError, match=message):
        load(tmp_path / "da.kof")


def test_an_ensemble_draw_without_the_side_file_of_the_first_is_refused(programme, tmp_path):
    folder = tmp_path / "da.ensemble"
    shutil.copytree(programme / "da.ensemble", folder, ignore=shutil.ignore_patterns("draws.csv"))
    (folder / "da" / "draw_3.mda.csv").unlink()
    done = kestoran("report", folder, "-o", tmp_path / "page.html")
    assert done.returncode == 1
    assert "draw_3.mda.csv is missing, while draw_0.mda.csv is there" in done.stderr
    assert not list(tmp_path.glob("page.html*"))
