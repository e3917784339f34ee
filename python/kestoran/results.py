"""Results to look at: one run (a crude output file) or an ensemble folder.

Both give their numbers as one long table of statistics, `stats`, with the
columns of an ensemble's summary.csv
(`scenario,year,sex,age_start,age_end,measure,statistic,value`): an ensemble
has the statistics over its draws (`mean`, `p2.5` … `p97.5`, the
probabilities of elimination), a single run has its values (statistic
`value`) and, for the same conditions, 1 or 0 in place of a probability.  The
figures and the report page read only `stats` and the schedules, so they
treat both alike.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from functools import cached_property
from pathlib import Path

import numpy as np
import pandas as pd

from kestoran.kof import read_kof, read_long_csv, scenario_name, survey_year
from kestoran.programme import (ProgrammeFileError, ScenarioProgramme, read_antigen_file,
                                read_scenario_programme)
from kestoran.rounds import (RoundsFileError, ScenarioRounds, held_by_schedule, rounds_of_draws,
                             rounds_of_run)
from kestoran.runcontrol import RunControlError, Schedule, read_schedule
from kestoran.tables import Query, TableError, read_draws, read_ntdmc, read_summary, table_path

PERCENTILES = ("p2.5", "p25", "p50", "p75", "p97.5")
PROBABILITIES = {
    # (measure, statistic) of the summary: what it is the probability of
    ("mf_prevalence", "prob_below_1pct"): "mf prevalence below 1 %",
    ("mf_prevalence", "prob_stays_below_1pct"): "mf prevalence below 1 % from then on",
    ("mf_positive", "prob_zero"): "no positive smear",
    ("with_worms", "prob_zero"): "no mature worms",
}
SUMMARY_COLUMNS = ["scenario", "year", "sex", "age_start", "age_end", "measure", "statistic", "value"]
# The measures of the summary that the figures and the report page show (a
# test holds them to the page made from the whole summary).
FIGURE_MEASURES = ("mf_prevalence", "worm_prevalence", "examined", "mf_positive", "with_worms",
                   "antigen_prevalence", "rounds_given", "mda_stopped", "mda_restarted")


class ResultsError(ValueError):
    """A file or folder that holds no results that can be shown."""


def read_summary_csv(path: str | os.PathLike, query: Query | None = None) -> pd.DataFrame:
    """Reads an ensemble's summary.csv (or summary.csv.gz), the rows that
    `query` asks for (all without one), in chunks: `year` and `value`
    floats (NaN where empty), `age_end` nullable integers, the text columns
    categorical."""
    try:
        return read_summary(Path(path), query or Query())
    except TableError as err:
        raise ResultsError(f"{path}: not a summary table ({str(err).split(': ', 1)[-1]})") from err
    except ValueError as err:  # a number that is none
        raise ResultsError(f"{path}: not a summary table ({err})") from err


def _find_run_control(folder: Path, scenario: str) -> Path | None:
    """The run-control file among a scenario's input files: the one named
    after the scenario."""
    if not folder.is_dir():
        return None
    for p in sorted(folder.iterdir()):
        if p.is_file() and scenario_name(p) == scenario:
            return p
    return None


def _schedule_or_none(path: Path | None) -> Schedule | None:
    if path is None:
        return None
    try:
        return read_schedule(path)
    except (OSError, RunControlError):
        return None


@dataclass
class Run:
    """One run: its crude output file read into the long table."""

    path: Path
    table: pd.DataFrame
    schedule: Schedule | None = None
    # The rounds it held (kestoran.rounds): from its side file of rounds
    # when there is one, else from the schedule; None when neither is found.
    held_rounds: ScenarioRounds | None = None
    # Its pre-TAS and TAS (kestoran.programme), when it has a .tas.csv.
    held_programme: ScenarioProgramme | None = None
    # Its antigen counts (a .ag.csv), as rows of `stats`.
    antigen: pd.DataFrame | None = None
    kind: str = "run"

    @property
    def scenarios(self) -> list[str]:
        return [self.scenario]

    @property
    def scenario(self) -> str:
        return scenario_name(self.path) if self.table.empty else str(self.table.scenario.iloc[0])

    @property
    def schedules(self) -> dict[str, Schedule | None]:
        return {self.scenario: self.schedule}

    @property
    def rounds(self) -> dict[str, ScenarioRounds | None]:
        return {self.scenario: self.held_rounds}

    @property
    def programme(self) -> dict[str, ScenarioProgramme | None]:
        return {self.scenario: self.held_programme}

    @property
    def n_draws(self) -> int:
        return 1

    @property
    def inputs(self) -> dict[str, list[Path]]:
        """The run's input files, where they can be found: the run-control
        file and the two files it names (relative to its folder)."""
        if self.schedule is None:
            return {self.scenario: []}
        kif = Path(self.schedule.path)
        named = [kif.parent / self.schedule.parameter_file, kif.parent / self.schedule.drug_file]
        return {self.scenario: [kif] + [p for p in named if p.is_file()]}

    @cached_property
    def stats(self) -> pd.DataFrame:
        values = self.table.assign(statistic="value")
        # The ensemble's probabilities, for one run: 1 where it meets the condition.
        whole = self.table[(self.table.sex == "both") & self.table.age_end.isna()]
        wide = whole.pivot_table(index="year", columns="measure", values="value", sort=False)
        rows = []
        if not wide.empty:
            examined = wide["examined"]
            below = (100 * wide["mf_positive"] < examined) & (examined > 0)
            stays = below[::-1].cummin()[::-1]
            flags = {
                ("mf_prevalence", "prob_below_1pct"): below,
                ("mf_prevalence", "prob_stays_below_1pct"): stays,
                ("mf_positive", "prob_zero"): (wide["mf_positive"] == 0) & (examined > 0),
                ("with_worms", "prob_zero"): (wide["with_worms"] == 0) & (examined > 0),
            }
            for (measure, statistic), flag in flags.items():
                rows.append(pd.DataFrame({
                    "scenario": self.scenario, "year": wide.index, "sex": "both", "age_start": 0,
                    "age_end": pd.array([pd.NA] * len(wide), dtype="Int64"),
                    "measure": measure, "statistic": statistic, "value": flag.astype(float).values,
                }))
        if self.antigen is not None:
            rows.append(self.antigen[SUMMARY_COLUMNS])
        return pd.concat([values[SUMMARY_COLUMNS]] + rows, ignore_index=True)


def load_run(path: str | os.PathLike, run_control: str | os.PathLike | None = None) -> Run:
    """A run from its crude output file; its schedule from `run_control` or,
    when none is given, from the run-control file named like it beside it
    (run.kof and run.kif)."""
    path = Path(path)
    table = read_kof(path)
    if run_control is not None:
        schedule = read_schedule(run_control)
    else:
        schedule = _schedule_or_none(path.with_name(scenario_name(path) + ".kif"))
    base = path.with_name(path.name[:-4] if path.name.endswith(".kof") else path.name)
    antigen = base.with_name(base.name + ".ag.csv")
    try:
        rounds = rounds_of_run(path, schedule)
        programme = read_scenario_programme([base])
        run = Run(path=path, table=table, schedule=schedule, held_rounds=rounds,
                  held_programme=programme)
        if antigen.is_file():
            run.antigen = read_antigen_file(antigen, run.scenario)
    except (OSError, ValueError, RoundsFileError, ProgrammeFileError) as err:
        raise ResultsError(str(err)) from err
    return run


@dataclass
class Ensemble:
    """The tables of an ensemble folder (see docs/tables.md): `seeds`,
    `summary` and `version` read at once, `draws` and `ntdmc` when first
    used; each of them only the rows that `query` asks for (read_ensemble),
    read in chunks, the text columns categorical."""

    path: Path
    seeds: pd.DataFrame
    summary: pd.DataFrame
    version: str
    schedules: dict[str, Schedule | None] = field(default_factory=dict)
    inputs: dict[str, list[Path]] = field(default_factory=dict)
    # The rounds each scenario's draws held (kestoran.rounds).
    rounds: dict[str, ScenarioRounds | None] = field(default_factory=dict)
    # The pre-TAS and TAS of each scenario's draws (kestoran.programme).
    programme: dict[str, ScenarioProgramme | None] = field(default_factory=dict)
    kind: str = "ensemble"
    query: Query = field(default_factory=Query)

    @property
    def scenarios(self) -> list[str]:
        return list(dict.fromkeys(self.seeds.scenario))

    @property
    def n_draws(self) -> int:
        return int(self.seeds.groupby("scenario").size().max()) if len(self.seeds) else 0

    @property
    def stats(self) -> pd.DataFrame:
        return self.summary

    @cached_property
    def draws(self) -> pd.DataFrame:
        """The rows of draws.csv asked for: from cells.csv or cells.csv.gz,
        else from draws.csv or draws.csv.gz (the same rows and values)."""
        try:
            return read_draws(self.path, self.query, self.seeds)
        except TableError as err:
            raise ResultsError(str(err)) from err

    @cached_property
    def ntdmc(self) -> pd.DataFrame:
        """The rows of ntdmc.csv (or ntdmc.csv.gz) asked for."""
        path = table_path(self.path, "ntdmc")
        if path is None:
            raise ResultsError(f"{self.path}: no ntdmc.csv nor ntdmc.csv.gz; make it from the "
                               f"draws with: kesreport --ensemble {self.path} --tables ntdmc.gz")
        try:
            return read_ntdmc(path, self.query)
        except TableError as err:
            raise ResultsError(str(err)) from err


def read_ensemble(folder: str | os.PathLike, *, scenarios=None, measures=None, years=None,
                  sexes=None, ages=None) -> Ensemble:
    """Reads the tables of an ensemble folder: seeds.csv, version.txt,
    summary.csv and the scenarios' input files; draws and ntdmc.csv when
    first used (`.draws`, `.ntdmc`). The tables are read in chunks and only
    the rows asked for are kept (all when nothing is asked):

    - scenarios, measures, sexes: names as in the tables ("mf_prevalence",
      "both");
    - years: survey years as in the `year` column (2005.5), or whole years
      for every survey of that calendar year (2005);
    - ages: age classes, each "all" (the all-ages cell), an age_start (5) or
      a pair (age_start, age_end) ((5, 15)).

        ens = read_ensemble("mda.ensemble", measures="mf_prevalence", sexes="both",
                            ages="all", years=range(2000, 2036))
    """
    folder = Path(folder)
    query = Query.of(scenarios, measures, years, sexes, ages)
    seeds_file = folder / "seeds.csv"
    if not seeds_file.is_file():
        raise ResultsError(f"{folder}: not an ensemble folder (it has no seeds.csv)")
    try:
        seeds = pd.read_csv(seeds_file, dtype={"scenario": str, "draw": np.int64, "seed": np.int64})
        seeds = seeds[["scenario", "draw", "seed"]]
    except (ValueError, KeyError) as err:
        raise ResultsError(f"{seeds_file}: not a table of seeds (scenario,draw,seed): {err}") from err
    if query.scenarios is not None:
        unknown = [s for s in query.scenarios if s not in set(seeds.scenario)]
        if unknown:
            raise ResultsError(f"{folder}: no scenario {', '.join(map(str, unknown))} (its "
                               f"scenarios: {', '.join(dict.fromkeys(seeds.scenario))})")
        seeds = seeds[seeds.scenario.isin(query.scenarios)].reset_index(drop=True)
    summary_file = table_path(folder, "summary")
    if summary_file is None:
        raise ResultsError(
            f"{folder}: the ensemble's tables are missing (no summary.csv); "
            f"build them with: kesreport --ensemble {folder}"
        )
    summary = read_summary_csv(summary_file, query)
    version_file = folder / "version.txt"
    version = version_file.read_text().strip() if version_file.is_file() else ""
    ens = Ensemble(path=folder, seeds=seeds, summary=summary, version=version, query=query)
    for scenario in ens.scenarios:
        inputs = folder / scenario / "input"
        ens.inputs[scenario] = sorted(p for p in inputs.iterdir() if p.is_file()) if inputs.is_dir() else []
        ens.schedules[scenario] = _schedule_or_none(_find_run_control(inputs, scenario))
        ens.rounds[scenario] = _ensemble_rounds(ens, scenario)
        draws = ens.seeds[ens.seeds.scenario == scenario].draw.tolist()
        try:
            ens.programme[scenario] = read_scenario_programme(
                [folder / scenario / f"draw_{d}" for d in draws])
        except (OSError, ProgrammeFileError) as err:
            raise ResultsError(str(err)) from err
    return ens


def _ensemble_rounds(ens: Ensemble, scenario: str) -> ScenarioRounds | None:
    """The rounds of a scenario's draws: from their side files of rounds when
    the first draw has one (then every draw has, as the tables require), else
    from the schedule."""
    draws = ens.seeds[ens.seeds.scenario == scenario].draw.tolist()
    files = [ens.path / scenario / f"draw_{d}.mda.csv" for d in draws]
    schedule = ens.schedules[scenario]
    if not files or not files[0].is_file():
        return held_by_schedule(schedule, len(files)) if schedule is not None else None
    for f in files:
        if not f.is_file():
            raise ResultsError(f"{f} is missing, while {files[0].name} is there: "
                               "every draw of a scenario has the side files of its first")
    try:
        return rounds_of_draws(files, schedule)
    except (OSError, RoundsFileError) as err:
        raise ResultsError(str(err)) from err


def load(path: str | os.PathLike, run_control: str | os.PathLike | None = None) -> Run | Ensemble:
    """An ensemble folder or a single run's crude output file, with at least
    one survey in it."""
    path = Path(path)
    if not path.exists() and "." not in path.name and path.with_name(path.name + ".kof").exists():
        path = path.with_name(path.name + ".kof")  # a run's name, as kesreport takes it
    if path.is_dir():
        if run_control is not None:
            raise ResultsError(f"{path}: an ensemble folder holds its run-control files; "
                               "--kif is for a single run")
        # What the figures and the page show, and nothing more of the summary.
        source = read_ensemble(path, measures=FIGURE_MEASURES)
    else:
        source = load_run(path, run_control)
    if not survey_years(source):
        raise ResultsError(f"{path}: holds no survey, so there is nothing to show")
    return source


# --- What the figures and the page draw, taken from `stats` -----------------


def _select(stats: pd.DataFrame, scenario: str, measure: str, sex: str) -> pd.DataFrame:
    return stats[(stats.scenario == scenario) & (stats.measure == measure) & (stats.sex == sex)]


def series(source, scenario: str, measure: str = "mf_prevalence", sex: str = "both") -> pd.DataFrame:
    """All-ages values of `measure` by survey year: one column per statistic
    (`value` for a run; `draws`, `mean` and the percentiles for an ensemble)."""
    rows = _select(source.stats, scenario, measure, sex)
    rows = rows[rows.age_end.isna() & rows.year.notna() & ~rows.statistic.str.startswith("prob")]
    return rows.pivot(index="year", columns="statistic", values="value")


def probabilities(source, scenario: str, conditions: dict = PROBABILITIES) -> pd.DataFrame:
    """The probabilities by survey year, one column per condition of
    `conditions` ((measure, statistic) of the summary: its name), by default
    those of elimination (for a run: 1 or 0)."""
    stats = source.stats
    rows = stats[(stats.scenario == scenario) & stats.statistic.str.startswith("prob")]
    wide = rows.pivot(index="year", columns=["measure", "statistic"], values="value")
    out = pd.DataFrame(index=wide.index)
    for key, name in conditions.items():
        if key in wide.columns:
            out[name] = wide[key]
    return out


def first_years(source, scenario: str) -> dict[str, float]:
    """The ensemble's first survey from which 50, 90 and 95 % of the draws
    stay below 1 % (NaN when never); empty for a run."""
    stats = source.stats
    rows = stats[(stats.scenario == scenario) & stats.statistic.str.startswith("first_year")]
    return dict(zip(rows.statistic, rows.value))


def age_profile(source, scenario: str, year: float, measure: str, sex: str) -> pd.DataFrame:
    """Values of `measure` by age class (the all-ages cell left out) at the
    survey of `year`: columns age_start, age_end and one per statistic."""
    rows = _select(source.stats, scenario, measure, sex)
    rows = rows[(rows.year == year) & rows.age_end.notna()]
    wide = rows.pivot(index=["age_start", "age_end"], columns="statistic", values="value")
    return wide.reset_index().sort_values("age_start", kind="stable").reset_index(drop=True)


def survey_years(source, scenario: str | None = None) -> list[float]:
    stats = source.stats
    if scenario is not None:
        stats = stats[stats.scenario == scenario]
    return sorted(stats.year.dropna().unique().tolist())


def baseline_year(source) -> float | None:
    """The survey for the age profile when none is chosen: the last survey
    before the first treatment round given in any scenario, or the last
    survey when no scenario gave one (or none comes before them)."""
    years = survey_years(source)
    if not years:
        return None
    # A survey in the month of a round comes before the treatment.
    firsts = [survey_year(rs.given()[0].month) for rs in source.rounds.values()
              if rs is not None and rs.given()]
    if firsts:
        before = [y for y in years if y <= min(firsts)]
        if before:
            return before[-1]
    return years[-1]
