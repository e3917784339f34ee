"""The programme of a run or an ensemble, from its side files (see
docs/programme.md): every pre-TAS and TAS (`.tas.csv`), the rounds given and
cancelled (`.mda.csv`) and the antigen counts (`.ag.csv`).

For an ensemble the probabilities by survey (MDA stopped, restarted,
resurgence after stopping) are those of its summary.csv; for one run the
same conditions are reckoned here from its side files and its crude output
file, 1 where the run meets them and 0 where not, by the rules of
docs/tables.md (a test holds the two equal on a one-draw ensemble).
"""

from __future__ import annotations

import csv
import os
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pandas as pd

from kestoran.rounds import read_rounds_file

TAS_HEADER = ["scenario", "year", "survey", "test", "age_start", "age_end", "eligible", "tested",
              "positive", "cutoff", "passed"]
ANTIGEN_HEADER = ["scenario", "year", "sex", "age_start", "age_end", "measure", "value"]
SURVEY_NAMES = {"pretas": "pre-TAS", "tas1": "TAS 1", "tas2": "TAS 2", "tas3": "TAS 3",
                "tas": "TAS (given date)"}
STOP_PROBABILITIES = {
    # (measure, statistic) of the summary: what it is the probability of
    ("mda_stopped", "prob_stopped"): "MDA stopped",
    ("mda_restarted", "prob_restarted"): "MDA restarted",
    ("mf_prevalence", "prob_resurged"): "resurgence after stopping",
}


class ProgrammeFileError(ValueError):
    """A side file of the programme that cannot be read."""


def read_tas_file(path: str | os.PathLike) -> pd.DataFrame:
    """The rows of a `.tas.csv`: year (float), survey, test, the ages, the
    counts and passed (bool). Raises ProgrammeFileError naming the file and
    the line of the first fault."""
    path = Path(path)
    with open(path, newline="", encoding="utf-8", errors="replace") as f:
        rows = list(csv.reader(f))
    if not rows or rows[0] != TAS_HEADER:
        raise ProgrammeFileError(f"{path}:1: the header is not \"{','.join(TAS_HEADER)}\"")
    out = []
    for line, row in enumerate(rows[1:], start=2):
        if len(row) != len(TAS_HEADER):
            raise ProgrammeFileError(f"{path}:{line}: {len(row)} fields, not {len(TAS_HEADER)}")
        try:
            out.append(dict(year=float(row[1]), survey=row[2], test=row[3],
                            age_start=int(row[4]), age_end=int(row[5]) if row[5] else None,
                            eligible=int(row[6]), tested=int(row[7]), positive=int(row[8]),
                            cutoff=int(row[9]), passed=row[10] == "1"))
        except ValueError:
            raise ProgrammeFileError(f"{path}:{line}: not a row of a pre-TAS or TAS") from None
    columns = ["year", "survey", "test", "age_start", "age_end", "eligible", "tested", "positive",
               "cutoff", "passed"]
    return pd.DataFrame(out, columns=columns)


def read_antigen_file(path: str | os.PathLike, scenario: str) -> pd.DataFrame:
    """A run's `.ag.csv` as rows of its `stats` (statistic `value`)."""
    path = Path(path)
    table = pd.read_csv(path, dtype={"scenario": str, "sex": str, "measure": str},
                        keep_default_na=False, na_values={"value": [""], "age_end": [""]},
                        float_precision="round_trip")
    if list(table.columns) != ANTIGEN_HEADER:
        raise ProgrammeFileError(f"{path}:1: the header is not \"{','.join(ANTIGEN_HEADER)}\"")
    table["scenario"] = scenario
    table["age_end"] = table["age_end"].astype("Int64")
    table["statistic"] = "value"
    return table


@dataclass
class ScenarioProgramme:
    """The programme's side files of a scenario's draws (one for a run)."""

    draws: int
    surveys: pd.DataFrame  # the rows of every draw's .tas.csv, with a column `draw`
    # Per draw, the rounds of its .mda.csv: (number, month, given, coverage).
    rounds: list[list[tuple]]


def read_scenario_programme(bases: list[Path]) -> ScenarioProgramme | None:
    """The side files beside the crude output files `bases` (without their
    extension), one per draw; None when the first has no `.tas.csv`."""
    tas = [base.with_name(base.name + ".tas.csv") for base in bases]
    if not bases or not tas[0].is_file():
        return None
    frames = []
    rounds = []
    for draw, (base, path) in enumerate(zip(bases, tas)):
        if not path.is_file():
            raise ProgrammeFileError(f"{path} is missing, while {tas[0].name} is there")
        frames.append(read_tas_file(path).assign(draw=draw))
        side = base.with_name(base.name + ".mda.csv")
        rounds.append(read_rounds_file(side) if side.is_file() else [])
    return ScenarioProgramme(len(bases), pd.concat(frames, ignore_index=True), rounds)


def tas_outcomes(programme: ScenarioProgramme) -> pd.DataFrame:
    """Per survey kind and year (survey month): the draws that held it, the
    share of those that passed, the share of all draws that held it, and the
    medians of the eligible, tested, positive and the cut-off."""
    s = programme.surveys
    if s.empty:
        return pd.DataFrame(columns=["survey", "year", "held", "passed", "pass_rate", "held_share",
                                     "eligible", "tested", "positive", "cutoff"])
    g = s.groupby(["survey", "year"], sort=False)
    out = g.agg(held=("draw", "size"), passed=("passed", "sum"), eligible=("eligible", "median"),
                tested=("tested", "median"), positive=("positive", "median"),
                cutoff=("cutoff", "median")).reset_index()
    out["pass_rate"] = out.passed / out.held
    out["held_share"] = out.held / programme.draws
    order = {k: i for i, k in enumerate(SURVEY_NAMES)}
    out["order"] = out.survey.map(order).fillna(len(order))
    return out.sort_values(["order", "year"], kind="stable").drop(columns="order").reset_index(drop=True)


def stop_flags(programme: ScenarioProgramme, stats: pd.DataFrame, scenario: str) -> pd.DataFrame:
    """For one run: per survey year, 1 or 0 for each condition of
    STOP_PROBABILITIES, by the rules of the ensemble's tables: MDA is stopped
    from a passed TAS 1 until the first round given after it, restarted from
    that round on, and resurgence is mf prevalence of 1 % or more at a survey
    while MDA was stopped, counted from then on."""
    whole = stats[(stats.scenario == scenario) & (stats.sex == "both") & stats.age_end.isna()
                  & (stats.statistic == "value")]
    wide = whole.pivot_table(index="year", columns="measure", values="value", sort=True)
    years = wide.index.to_numpy()
    months = np.rint(years * 12).astype(int)
    s = programme.surveys
    stops = sorted(np.rint(s[(s.survey == "tas1") & s.passed].year * 12).astype(int))
    given = sorted(m for _, m, g, _ in programme.rounds[0] if g) if programme.rounds else []
    restarts = [next((m for m in given if m > stop), None) for stop in stops]

    def stopped(t):
        return any(stop < t and not (r is not None and r < t) for stop, r in zip(stops, restarts))

    rows = {name: [] for name in STOP_PROBABILITIES.values()}
    resurged = False
    for t, year in zip(months, years):
        examined = wide.loc[year, "examined"] if "examined" in wide else 0
        positive = wide.loc[year, "mf_positive"] if "mf_positive" in wide else 0
        if stopped(t) and examined > 0 and not 100 * positive < examined:
            resurged = True
        rows["MDA stopped"].append(float(stopped(t)))
        rows["MDA restarted"].append(float(any(r is not None and r < t for r in restarts)))
        rows["resurgence after stopping"].append(float(bool(stops) and stops[0] < t and resurged))
    return pd.DataFrame(rows, index=pd.Index(years, name="year"))


def stop_probabilities(source, scenario: str) -> pd.DataFrame:
    """The conditions of STOP_PROBABILITIES by survey year: for an ensemble
    the share of its draws (summary.csv), for a run 1 or 0; empty when the
    scenario has no programme."""
    if source.kind == "ensemble":
        from kestoran.results import probabilities  # results reads the side files through here

        return probabilities(source, scenario, STOP_PROBABILITIES)
    programme = source.programme.get(scenario)
    if programme is None:
        return pd.DataFrame()
    return stop_flags(programme, source.stats, scenario)


def antigen_series(source, scenario: str, ages: tuple[int, int | None]) -> pd.DataFrame:
    """Antigen prevalence of both sexes at the ages (age_start, age_end
    exclusive; None: all ages) by survey year, one column per statistic;
    empty without antigen counts."""
    stats = source.stats
    rows = stats[(stats.scenario == scenario) & (stats.measure == "antigen_prevalence")
                 & (stats.sex == "both") & (stats.age_start == ages[0])
                 & ~stats.statistic.str.startswith("prob")]
    rows = rows[rows.age_end.isna()] if ages[1] is None else rows[rows.age_end == ages[1]]
    if rows.empty:
        return pd.DataFrame()
    return rows.pivot(index="year", columns="statistic", values="value")


def tas_ages(schedule) -> tuple[int, int]:
    """The TAS ages of a schedule as (age_start, age_end exclusive): 6 to 7
    years without a tas_ages line."""
    for words in (schedule.setting_values.get("tas_ages", []) if schedule is not None else []):
        try:
            return int(words[0]), int(words[1]) + 1
        except (IndexError, ValueError):
            pass
    return 6, 8


def tas_threshold(schedule) -> float:
    """The TAS threshold of a schedule (tas_design or tas_threshold), 0.02
    without either."""
    for name in ("tas_design", "tas_threshold"):
        for words in (schedule.setting_values.get(name, []) if schedule is not None else []):
            try:
                return float(words[0])
            except (IndexError, ValueError):
                pass
    return 0.02


def has_programme(source) -> bool:
    return any(p is not None for p in source.programme.values())


__all__ = ["read_tas_file", "read_antigen_file", "read_scenario_programme", "tas_outcomes",
           "stop_probabilities", "antigen_series", "tas_ages", "tas_threshold", "has_programme",
           "ScenarioProgramme", "ProgrammeFileError", "SURVEY_NAMES", "STOP_PROBABILITIES"]
