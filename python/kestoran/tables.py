"""The tables of an ensemble folder read in chunks, keeping only the rows
asked for (docs/tables.md).

A `Query` names the scenarios, measures, survey years, sexes and age classes
wanted; each table is read a chunk of rows at a time, the rows that the query
does not ask for are dropped at once, and the text columns (scenario, sex,
measure, statistic) become categorical. A question about a few measures of a
1,000-draw ensemble then needs memory for its answer, not for the table.

`draws` comes from whichever of cells.csv (in the compact layout, a row per
cell: the measures formed from others are formed again here, as
docs/tables.md says), draws.csv and their .gz forms is in the folder; the
answer is the same.
"""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Sequence

import numpy as np
import pandas as pd
from pandas.api.types import union_categoricals

from kestoran.kof import COUNTS, MEANS, PREVALENCES, SUMS

# A chunk holds about this many fields, whatever the width of the table.
CHUNK_FIELDS = 2_000_000
TEXT_COLUMNS = ("scenario", "sex", "measure", "statistic")
DRAWS_COLUMNS = ["scenario", "draw", "seed", "year", "sex", "age_start", "age_end", "measure", "value"]
CELL_KEYS = ["scenario", "draw", "year", "sex", "age_start", "age_end"]
ANTIGEN_COUNTS = ("antigen_tested", "antigen_positive")
PROGRAMME_MEASURES = ("rounds_given", "rounds_cancelled", "mda_stopped", "mda_restarted")


class TableError(ValueError):
    """A table that is not what the folder's tables are."""


def _as_tuple(values) -> tuple | None:
    if values is None:
        return None
    if isinstance(values, (str, int, float, np.integer, np.floating)) or (
            isinstance(values, tuple) and len(values) == 2 and not isinstance(values[0], tuple)
            and not isinstance(values[0], str)):
        values = [values]
    return tuple(values)


@dataclass(frozen=True)
class Query:
    """What is asked for; None asks for all.

    - scenarios, measures, sexes: names as in the tables;
    - years: survey years as in the `year` column (2005.5 is July 2005); a
      whole number asks for every survey of that calendar year (2005: 2005.00
      to 2005.92);
    - ages: age classes, each "all" (the all-ages cell), its `age_start`
      (5: the class from 5) or the pair (age_start, age_end) ((5, 15); (0,
      None) is the all-ages cell).
    """

    scenarios: tuple | None = None
    measures: tuple | None = None
    years: tuple | None = None
    sexes: tuple | None = None
    ages: tuple | None = None

    @staticmethod
    def of(scenarios=None, measures=None, years=None, sexes=None, ages=None) -> "Query":
        return Query(_as_tuple(scenarios), _as_tuple(measures), _as_tuple(years),
                     _as_tuple(sexes), _as_tuple(ages))

    def wants_measure(self, name: str) -> bool:
        return self.measures is None or name in self.measures

    def mask(self, table: pd.DataFrame, keep_yearless: bool = False) -> np.ndarray:
        """The rows of `table` asked for (every key column the table has);
        `keep_yearless`: rows without a year (the summary's first-year rows)
        are kept whatever the years asked."""
        keep = np.ones(len(table), dtype=bool)
        year_column = "year" if "year" in table.columns else "year_id"
        if self.scenarios is not None:
            keep &= table["scenario"].isin(self.scenarios).to_numpy()
        if self.measures is not None and "measure" in table.columns:
            keep &= table["measure"].isin(self.measures).to_numpy()
        if self.sexes is not None and "sex" in table.columns:
            keep &= table["sex"].isin(self.sexes).to_numpy()
        if self.years is not None and year_column in table.columns:
            year = table[year_column].to_numpy(dtype=np.float64)
            exact = [y for y in self.years if float(y) != int(y)] if self.years else []
            whole = [int(y) for y in self.years if float(y) == int(y)]
            # Two decimals tell the months apart: the survey a year's text names.
            hit = np.isin(np.round(year, 2), np.round(np.asarray(exact, dtype=np.float64), 2))
            hit |= np.isin(np.floor(np.round(year, 2)), np.asarray(whole, dtype=np.float64))
            if keep_yearless:
                hit |= np.isnan(year)
            keep &= hit
        if self.ages is not None:
            start = table["age_start"].to_numpy()
            end = table["age_end"]
            all_ages = end.isna().to_numpy()
            end_values = end.fillna(-1).to_numpy(dtype=np.int64)
            hit = np.zeros(len(table), dtype=bool)
            for age in self.ages:
                if isinstance(age, str):
                    if age != "all":
                        raise ValueError(f"the age class {age!r} is none: give \"all\", an age_start "
                                         "or a pair (age_start, age_end)")
                    hit |= all_ages
                elif isinstance(age, tuple):
                    a, b = age
                    hit |= (start == a) & (all_ages if b is None else (end_values == b) & ~all_ages)
                else:
                    hit |= (start == age) & ~all_ages
            keep &= hit
        return keep


def _categorical(frames: list[pd.DataFrame], columns: Sequence[str]) -> pd.DataFrame:
    """The chunks as one table, their text columns categorical."""
    if not frames:
        return pd.DataFrame()
    if len(frames) == 1:
        table = frames[0]
    else:
        cats = {c: union_categoricals([f[c] for f in frames]) for c in columns if c in frames[0]}
        table = pd.concat([f.drop(columns=list(cats)) for f in frames], ignore_index=True)
        for c, values in cats.items():
            table[c] = values
        table = table[list(frames[0].columns)]
    return table.reset_index(drop=True)


def read_chunks(path: Path, query: Query, dtype: dict, na_values: dict, columns: Sequence[str],
                keep_yearless: bool = False, transform=None) -> pd.DataFrame:
    """The rows of the table at `path` (plain or .gz) that the query asks
    for, read about CHUNK_FIELDS fields at a time. `transform` (optional)
    turns a chunk's kept rows into the rows returned."""
    frames = []
    width = len(pd.read_csv(path, nrows=0).columns)
    reader = pd.read_csv(path, dtype=dtype, float_precision="round_trip", keep_default_na=False,
                         na_values=na_values, chunksize=max(1000, CHUNK_FIELDS // max(width, 1)))
    with reader:
        for chunk in reader:
            missing = [c for c in columns if c not in chunk.columns]
            if missing:
                raise TableError(f"{path}: no column {', '.join(missing)}")
            kept = chunk[query.mask(chunk, keep_yearless)]
            if transform is not None:
                kept = transform(kept)
            if len(kept) == 0 and frames:
                continue
            kept = kept.copy()
            for c in TEXT_COLUMNS:
                if c in kept.columns:
                    kept[c] = kept[c].astype("category")
            frames.append(kept)
    table = _categorical(frames, TEXT_COLUMNS)
    if "age_end" in table.columns:
        table["age_end"] = table["age_end"].astype("Int64")
    return table


def table_path(folder: Path, name: str) -> Path | None:
    """folder/name.csv, or its .gz form; None when neither is there."""
    for p in (folder / f"{name}.csv", folder / f"{name}.csv.gz"):
        if p.is_file():
            return p
    return None


SUMMARY_DTYPE = {"scenario": str, "sex": str, "measure": str, "statistic": str, "year": np.float64,
                 "value": np.float64}
SUMMARY_NA = {"year": [""], "value": [""], "age_end": [""]}


def read_summary(path: Path, query: Query) -> pd.DataFrame:
    return read_chunks(path, query, SUMMARY_DTYPE, SUMMARY_NA,
                       ["scenario", "year", "sex", "age_start", "age_end", "measure", "statistic",
                        "value"], keep_yearless=True)


def read_ntdmc(path: Path, query: Query) -> pd.DataFrame:
    """ntdmc.csv: both sexes only, so a query for other sexes gets no rows."""
    if query.sexes is not None and "both" not in query.sexes:
        query = Query.of(scenarios=("",), measures=query.measures)  # none
    no_sex = Query(query.scenarios, query.measures, query.years, None, query.ages)
    return read_chunks(path, no_sex, {"scenario": str, "measure": str, "year_id": np.float64},
                       {"age_end": [""]}, ["scenario", "year_id", "age_start", "age_end", "measure"])


def read_draws(folder: Path, query: Query, seeds: pd.DataFrame) -> pd.DataFrame:
    """The rows of draws.csv that the query asks for, from cells.csv(.gz),
    which is the quicker to read, or else from draws.csv(.gz)."""
    cells = table_path(folder, "cells")
    if cells is not None:
        return draws_from_cells(cells, query, seeds)
    long = table_path(folder, "draws")
    if long is None:
        raise TableError(
            f"{folder}: neither cells.csv nor draws.csv (nor their .gz forms) is in the folder; "
            f"make one from the draws with: kesreport --ensemble {folder} --tables cells.gz")
    return read_chunks(long, query, {"scenario": str, "sex": str, "measure": str,
                                     "year": np.float64, "value": np.float64},
                       {"value": [""], "age_end": [""]}, DRAWS_COLUMNS)


def draws_from_cells(path: Path, query: Query, seeds: pd.DataFrame) -> pd.DataFrame:
    """draws.csv's rows from cells.csv: its measures in draws.csv's order,
    with those formed from others (sums, prevalences, the antigen
    prevalence) formed again, the seeds from seeds.csv; the rows in the
    order of draws.csv."""
    header = pd.read_csv(path, nrows=0).columns.tolist()
    missing = [c for c in CELL_KEYS if c not in header]
    if missing:
        raise TableError(f"{path}: not a table of cells (no column {', '.join(missing)})")
    measures = header[len(CELL_KEYS):]
    recorded = [m for m in measures if m not in ANTIGEN_COUNTS + PROGRAMME_MEASURES]
    classes = [m for m in recorded if m not in COUNTS + MEANS]
    # Each block of draws.csv and its measures, in row order.
    crude_measures = list(COUNTS) + classes + list(MEANS) + list(SUMS) + [n for n, _ in PREVALENCES]
    antigen_measures = ["antigen_tested", "antigen_positive", "antigen_prevalence"] \
        if "antigen_tested" in measures else []
    programme_measures = [m for m in PROGRAMME_MEASURES if m in measures]
    blocks = [(0, [m for m in crude_measures if query.wants_measure(m)]),
              (1, [m for m in antigen_measures if query.wants_measure(m)]),
              (2, [m for m in programme_measures if query.wants_measure(m)])]
    scenario_order = {s: k for k, s in enumerate(dict.fromkeys(seeds.scenario))}
    seeds_of = {s: group.sort_values("draw").seed.to_numpy(dtype=np.int64)
                for s, group in seeds.groupby("scenario", sort=False)}
    cell_query = Query(query.scenarios, None, query.years, query.sexes, query.ages)
    row_offset = [0]

    def melt(rows: pd.DataFrame) -> pd.DataFrame:
        at = row_offset[0]
        row_offset[0] += len(rows)
        number = np.arange(at, at + len(rows), dtype=np.int64)
        values = {m: rows[m].to_numpy(dtype=np.float64) for m in measures}
        formed = {}
        with np.errstate(divide="ignore", invalid="ignore"):
            if "examined" in values:
                examined = values["examined"]
                # The means as the 32-bit floats the run wrote, times the counts.
                formed["worm_sum"] = values["worm_mean"].astype(np.float32).astype(np.float64) \
                    * examined
                formed["mf_count_sum"] = values["mf_count_mean"].astype(np.float32) \
                    .astype(np.float64) * values["mf_positive"]
                for name, numerator in PREVALENCES:
                    formed[name] = np.where(examined > 0, values[numerator] / examined, np.nan)
            if "antigen_tested" in values:
                tested = values["antigen_tested"]
                formed["antigen_prevalence"] = np.where(
                    tested > 0, values["antigen_positive"] / tested, np.nan)
        out = []
        for block, names in blocks:
            for k, name in enumerate(names):
                # A row has the measure where the column it comes from has a value.
                present = ~np.isnan(values[_source_of(name)])
                if not present.any():
                    continue
                part = rows.loc[present, CELL_KEYS].copy()
                part["measure"] = name
                part["value"] = (formed[name] if name in formed else values[name])[present]
                # draws.csv: per scenario the crude rows of every draw, then the
                # antigen rows, then the programme's; the rows of cells.csv
                # come draw by draw.
                part["_scenario"] = part.scenario.map(scenario_order).to_numpy(dtype=np.int64)
                part["_block"] = block
                part["_row"] = number[present]
                part["_measure"] = k
                out.append(part)
        if not out:
            return rows.iloc[:0][CELL_KEYS].assign(measure="", value=np.nan, _scenario=0,
                                                   _block=0, _row=0, _measure=0)
        return pd.concat(out, ignore_index=True)

    table = read_chunks(path, cell_query, {"scenario": str, "sex": str, "year": np.float64},
                        {m: [""] for m in measures} | {"age_end": [""]}, CELL_KEYS,
                        transform=melt)
    if len(table) == 0:
        return pd.DataFrame({c: [] for c in DRAWS_COLUMNS})
    order = np.lexsort((table._measure.to_numpy(), table._row.to_numpy(),
                        table._block.to_numpy(), table._scenario.to_numpy()))
    table = table.iloc[order].drop(columns=["_scenario", "_block", "_row", "_measure"])
    table = table.reset_index(drop=True)
    table["draw"] = table["draw"].astype(np.int64)
    seed = np.zeros(len(table), dtype=np.int64)
    scenario = table.scenario.astype(str).to_numpy()
    draw = table.draw.to_numpy()
    for s, of_draw in seeds_of.items():
        here = scenario == s
        seed[here] = of_draw[draw[here]]
    table["seed"] = seed
    return table[DRAWS_COLUMNS]


def _source_of(name: str) -> str:
    """The column of cells.csv whose emptiness says whether a row has the
    measure: the measure itself, or what it is formed from."""
    if name in [n for n, _ in PREVALENCES]:
        return "examined"
    return {"worm_sum": "worm_mean", "mf_count_sum": "mf_count_mean",
            "antigen_prevalence": "antigen_tested"}.get(name, name)


def union(names: Iterable[str] | None, more: Iterable[str]) -> tuple | None:
    return None if names is None else tuple(dict.fromkeys(list(names) + list(more)))
