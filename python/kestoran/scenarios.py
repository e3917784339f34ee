"""The tables of an ensemble made by values set by name (docs/scenarios.md):
scenarios.csv (the values each scenario set), parameter_sets.csv (the values
each draw ran with) and sensitivity.csv (the partial rank correlations of the
varied fields with the outcomes); and what the figures take from them.

    import kestoran
    ens = kestoran.read_ensemble("mda.ensemble")
    kestoran.read_scenarios(ens.path)       # scenario, run, one column per name set
    kestoran.read_parameter_sets(ens.path)  # draw, seed, [future_seed,] one column per name
    kestoran.read_sensitivity(ens.path)     # scenario, year, outcome, field, draws, prcc, p_value
"""

from __future__ import annotations

import os
from pathlib import Path

import numpy as np
import pandas as pd

# The columns of parameter_sets.csv that are not fields: a projection's draws
# have future seeds too.
SET_OWN_COLUMNS = ("draw", "seed", "future_seed")
SENSITIVITY_COLUMNS = ["scenario", "year", "outcome", "field", "draws", "prcc", "p_value"]
# The outcomes of sensitivity.csv in words, at the survey `when`.
OUTCOMES = {
    "mf_prevalence": "mf prevalence at {when}",
    "mf_stays_below_1pct": "whether mf prevalence stays below 1 % from {when} on",
    "antigen_prevalence": "antigen prevalence at {when}",
}


class ScenarioTableError(ValueError):
    """A table of the folder that is not what kesmodel writes."""


def _values(table: pd.DataFrame, own: list[str]) -> pd.DataFrame:
    """The columns of field names as numbers where every value is one (an
    empty cell NaN), else as text."""
    for column in table.columns:
        if column in own:
            continue
        numbers = pd.to_numeric(table[column].replace("", np.nan), errors="coerce")
        if numbers.notna().sum() == (table[column] != "").sum():
            table[column] = numbers
    return table


def read_scenarios(folder: str | os.PathLike) -> pd.DataFrame | None:
    """scenarios.csv: a row per scenario, `scenario`, `run` and the value of
    each name the scenario set (NaN or "" where it set none); None when the
    ensemble set nothing by name."""
    path = Path(folder) / "scenarios.csv"
    if not path.is_file():
        return None
    table = pd.read_csv(path, dtype=str, keep_default_na=False)
    if list(table.columns[:2]) != ["scenario", "run"]:
        raise ScenarioTableError(f"{path}: not a table of scenarios (scenario,run,...)")
    return _values(table, ["scenario", "run"])


def read_parameter_sets(folder: str | os.PathLike) -> pd.DataFrame | None:
    """parameter_sets.csv: a row per draw, `draw`, `seed` (and
    `future_seed`, the seed the stream of a projection's draw starts afresh
    from at the branch point) as integers, and the value of each name; None
    when the draws ran without parameter sets."""
    path = Path(folder) / "parameter_sets.csv"
    if not path.is_file():
        return None
    table = pd.read_csv(path, dtype=str, keep_default_na=False)
    if list(table.columns[:2]) != ["draw", "seed"]:
        raise ScenarioTableError(f"{path}: not a table of parameter sets (draw,seed,...)")
    own = [c for c in SET_OWN_COLUMNS if c in table.columns[:3]]
    for column in own:
        table[column] = table[column].astype(np.int64)
    return _values(table, own)


def read_sensitivity(folder: str | os.PathLike) -> pd.DataFrame | None:
    """sensitivity.csv: `year`, `prcc` and `p_value` floats (NaN where
    empty), `draws` integers; None when the ensemble has none."""
    path = Path(folder) / "sensitivity.csv"
    if not path.is_file():
        return None
    table = pd.read_csv(path, dtype={"scenario": str, "outcome": str, "field": str,
                                     "year": np.float64, "draws": np.int64,
                                     "prcc": np.float64, "p_value": np.float64},
                        keep_default_na=False, na_values={"prcc": [""], "p_value": [""]},
                        float_precision="round_trip")
    if list(table.columns) != SENSITIVITY_COLUMNS:
        raise ScenarioTableError(f"{path}: not a sensitivity table ({','.join(SENSITIVITY_COLUMNS)})")
    return table


def swept_fields(scenarios: pd.DataFrame | None) -> list[str]:
    """The names whose value differs between the scenarios, in the order of
    the columns."""
    if scenarios is None:
        return []
    return [c for c in scenarios.columns[2:] if scenarios[c].astype(str).nunique() > 1]


def elimination_grid(source, year: float | None = None) -> pd.DataFrame:
    """Per scenario: its run, the value of each swept field and the
    probability that mf prevalence is below 1 % at the survey of `year` (by
    default the last) and stays so to the end (prob_stays_below_1pct)."""
    scenarios = read_scenarios(source.path)
    fields = swept_fields(scenarios)
    stats = source.stats
    rows = stats[(stats.measure == "mf_prevalence") & (stats.statistic == "prob_stays_below_1pct")]
    if year is None:
        year = rows.year.max()
    at = rows[rows.year == year].set_index("scenario").value
    table = scenarios[["scenario", "run"] + fields].copy()
    table["probability"] = table.scenario.map(at)
    table.attrs["year"] = year
    return table


def tornado_rows(sensitivity: pd.DataFrame, scenario: str, outcome: str,
                 year: float | None = None) -> pd.DataFrame:
    """The PRCC of each varied field with `outcome` at the survey of `year`
    (by default the last with a value) in `scenario`, the largest in size
    first; NaN rows (an outcome the same in every draw) left out."""
    rows = sensitivity[(sensitivity.scenario == scenario) & (sensitivity.outcome == outcome)]
    rows = rows[rows.prcc.notna()]
    if rows.empty:
        return rows
    if year is None:
        year = rows.year.max()
    rows = rows[rows.year == year]
    return rows.reindex(rows.prcc.abs().sort_values(ascending=False, kind="stable").index)


__all__ = ["SET_OWN_COLUMNS", "read_scenarios", "read_parameter_sets", "read_sensitivity", "swept_fields",
           "elimination_grid", "tornado_rows", "ScenarioTableError", "OUTCOMES"]
