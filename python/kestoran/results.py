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

PERCENTILES = ("p2.5", "p25", "p50", "p75", "p97.5")
PROBABILITIES = {
    # (measure, statistic) of the summary: what it is the probability of
    ("mf_prevalence", "prob_below_1pct"): "mf prevalence below 1 %",
    ("mf_prevalence", "prob_stays_below_1pct"): "mf prevalence below 1 % from then on",
    ("mf_positive", "prob_zero"): "no positive smear",
    ("with_worms", "prob_zero"): "no mature worms",
}
SUMMARY_COLUMNS = ["scenario", "year", "sex", "age_start", "age_end", "measure", "statistic", "value"]


class ResultsError(ValueError):
    """A file or folder that holds no results that can be shown."""


def read_summary_csv(path: str | os.PathLike) -> pd.DataFrame:
    """Reads an ensemble's summary.csv: `year` and `value` floats (NaN where
    empty), `age_end` nullable integers."""
    try:
        table = _read_summary(path)
    except ValueError as err:  # a number that is none
        raise ResultsError(f"{path}: not a summary table ({err})") from err
    missing = [c for c in SUMMARY_COLUMNS if c not in table.columns]
    if missing:
        raise ResultsError(f"{path}: not a summary table (no column {', '.join(missing)})")
    table["age_end"] = table["age_end"].astype("Int64")
    return table


def _read_summary(path) -> pd.DataFrame:
    return pd.read_csv(
        path,
        dtype={"scenario": str, "sex": str, "measure": str, "statistic": str,
               "year": np.float64, "value": np.float64},
        float_precision="round_trip",
        keep_default_na=False,
        na_values={"year": [""], "value": [""], "age_end": [""]},
    )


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
    used (they can be large)."""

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
        return read_long_csv(self.path / "draws.csv")

    @cached_property
    def ntdmc(self) -> pd.DataFrame:
        table = pd.read_csv(self.path / "ntdmc.csv", dtype={"scenario": str, "measure": str},
                            float_precision="round_trip")
        table["age_end"] = table["age_end"].astype("Int64")
        return table


def read_ensemble(folder: str | os.PathLike) -> Ensemble:
    """Reads the tables of an ensemble folder: seeds.csv, version.txt,
    summary.csv and the scenarios' input files; draws.csv and ntdmc.csv are
    read when first used (`.draws`, `.ntdmc`)."""
    folder = Path(folder)
    seeds_file = folder / "seeds.csv"
    if not seeds_file.is_file():
        raise ResultsError(f"{folder}: not an ensemble folder (it has no seeds.csv)")
    try:
        seeds = pd.read_csv(seeds_file, dtype={"scenario": str, "draw": np.int64, "seed": np.int64})
        seeds = seeds[["scenario", "draw", "seed"]]
    except (ValueError, KeyError) as err:
        raise ResultsError(f"{seeds_file}: not a table of seeds (scenario,draw,seed): {err}") from err
    summary_file = folder / "summary.csv"
    if not summary_file.is_file():
        raise ResultsError(
            f"{folder}: the ensemble's tables are missing (no summary.csv); "
            f"build them with: kesreport --ensemble {folder}"
        )
    summary = read_summary_csv(summary_file)
    version_file = folder / "version.txt"
    version = version_file.read_text().strip() if version_file.is_file() else ""
    ens = Ensemble(path=folder, seeds=seeds, summary=summary, version=version)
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
        source = read_ensemble(path)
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


def probabilities(source, scenario: str) -> pd.DataFrame:
    """The probabilities of elimination by survey year, one column per
    condition of PROBABILITIES (for a run: 1 or 0)."""
    stats = source.stats
    rows = stats[(stats.scenario == scenario) & stats.statistic.str.startswith("prob")]
    wide = rows.pivot(index="year", columns=["measure", "statistic"], values="value")
    out = pd.DataFrame(index=wide.index)
    for key, name in PROBABILITIES.items():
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
