"""A sites folder (kesmodel --sites): the per-site tables read into pandas,
and the figures of the probability of elimination by year per site.

    sites = kestoran.read_sites("sites.sites")
    sites.status         # per site: done, failed (with its reason) or missing; seed, ESS
    sites.elimination    # per site, scenario and survey: P(mf < 1 %), P(it stays so), P(TAS passes)
    sites.years          # per site and scenario: the years these reach 90 %
    sites.ntdmc()        # the wide table of every site's draws (large: read when asked)

The figures draw, per scenario, a site a row and a year a column, the
probability as its colour, and the year by which it reaches 90 % marked.
"""

from __future__ import annotations

import os
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np
import pandas as pd

MARKER = "kesmodel-sites.txt"


class SitesError(ValueError):
    """A folder that is not a sites run kesmodel wrote, or whose tables are missing."""


def is_sites(path: str | os.PathLike) -> bool:
    return (Path(path) / MARKER).is_file()


def _marker(folder: Path) -> dict[str, list[str]]:
    values: dict[str, list[str]] = {}
    try:
        text = (folder / MARKER).read_text(encoding="utf-8")
    except OSError as err:
        raise SitesError(f"{folder}: not a sites folder ({err})") from err
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        key, _, value = line.partition(" ")
        values.setdefault(key, []).append(value)
    return values


@dataclass
class Sites:
    path: Path
    marker: dict[str, list[str]]
    status: pd.DataFrame
    elimination: pd.DataFrame
    years: pd.DataFrame
    scenarios: list[str] = field(default_factory=list)
    sites: list[str] = field(default_factory=list)

    def ntdmc(self, **read_csv) -> pd.DataFrame:
        """The combined wide table (iu_id, scenario, year_id, ages, measure, draw_0 ...)."""
        return pd.read_csv(self.path / "ntdmc.csv.gz", float_precision="round_trip",
                           dtype={"iu_id": "category", "scenario": "category",
                                  "measure": "category", "age_end": "Int64"}, **read_csv)


def read_sites(folder: str | os.PathLike) -> Sites:
    folder = Path(folder)
    marker = _marker(folder)
    try:
        status = pd.read_csv(folder / "status.csv", dtype={"iu_id": str, "reason": str},
                             keep_default_na=False, na_values={"particles": [""],
                                                               "effective_sample_size": [""],
                                                               "log_evidence": [""]})
        elimination = pd.read_csv(folder / "elimination.csv", dtype={"iu_id": str},
                                  float_precision="round_trip")
        years = pd.read_csv(folder / "elimination_years.csv", dtype={"iu_id": str})
    except (OSError, pd.errors.ParserError) as err:
        raise SitesError(f"{folder}: the combined tables are not there yet ({err}); "
                         "kesreport --sites DIR gathers them") from err
    return Sites(folder, marker, status, elimination, years, marker.get("scenario", []),
                 marker.get("site", []))


# Figures ------------------------------------------------------------------

def _rc():
    import matplotlib

    from kestoran.plots import RC

    return matplotlib.rc_context(RC)


def probability_figure(sites: Sites, column: str, years_column: str, title: str,
                       first_year: float | None = None) -> "Figure":
    """A panel per scenario: a site a row (in the table's order), a survey a
    column, the probability `column` as colour; a black bar at the year of
    `years_column` (where it reaches 90 %)."""
    import matplotlib.pyplot as plt
    from matplotlib.ticker import FuncFormatter, MaxNLocator

    table = sites.elimination.dropna(subset=[column])
    done = [s for s in sites.sites if s in set(table["iu_id"])]
    if not done:
        raise SitesError(f"{sites.path}: no site has {column}")
    all_years = np.sort(table["year"].unique())
    if first_year is not None:
        all_years = all_years[all_years >= first_year]
    scenarios = [s for s in sites.scenarios if s in set(table["scenario"])]
    n = len(scenarios)
    cols = min(n, 2)
    rows = (n + cols - 1) // cols
    with _rc():
        # A row a site, up to a height that a page holds; beyond 60 sites the
        # rows go unlabelled.
        height = min(12.0, max(2.2, 0.16 * len(done) + 1.0))
        labelled = len(done) <= 60
        fig, axes = plt.subplots(rows, cols, figsize=(6.0 * cols, height * rows + 0.6),
                                 squeeze=False, sharex=True, sharey=True)
        image = None
        for k, scenario in enumerate(scenarios):
            ax = axes[k // cols][k % cols]
            part = table[table["scenario"] == scenario]
            grid = (part.pivot(index="iu_id", columns="year", values=column)
                    .reindex(index=done, columns=all_years))
            # A cell spans from halfway to the survey before to halfway to the next.
            mids = (all_years[1:] + all_years[:-1]) / 2.0
            first_edge = all_years[0] - (mids[0] - all_years[0] if len(mids) else 0.5)
            last_edge = all_years[-1] + (all_years[-1] - mids[-1] if len(mids) else 0.5)
            edges = np.concatenate([[first_edge], mids, [last_edge]])
            image = ax.pcolormesh(edges, np.arange(len(done) + 1) - 0.5,
                                  grid.to_numpy(dtype=float), vmin=0.0, vmax=1.0,
                                  cmap="viridis", shading="flat")
            reached = sites.years[sites.years["scenario"] == scenario].set_index("iu_id")
            for row, iu in enumerate(done):
                year = reached[years_column].get(iu) if iu in reached.index else None
                if year is not None and not pd.isna(year) and year >= all_years[0]:
                    ax.plot([year, year], [row - 0.45, row + 0.45], color="black", lw=2.0)
            ax.set_title(scenario)
            ax.set_ylim(len(done) - 0.5, -0.5)
            if labelled:
                ax.set_yticks(range(len(done)))
                ax.set_yticklabels(done, fontsize=7 if len(done) > 30 else 8)
            else:
                ax.set_yticks([])
                ax.set_ylabel(f"{len(done)} sites, in the table's order")
            ax.set_xlabel("year")
            ax.xaxis.set_major_locator(MaxNLocator(nbins=6, integer=True))
            ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:.0f}"))
        for k in range(n, rows * cols):
            axes[k // cols][k % cols].set_visible(False)
        fig.suptitle(title + " (black: the year it reaches 90 %)", fontsize=10.5)
        fig.colorbar(image, ax=axes, shrink=0.8, label="probability")
        return fig


def make_sites_figures(sites: Sites) -> "dict[str, Figure]":
    figures = {}
    # From a few years before the first survey at which some site is more
    # likely than not to stay below 1 %.
    likely = sites.elimination[sites.elimination["prob_mf_stays_below_1pct"] >= 0.5]["year"]
    first = float(np.floor(likely.min())) - 3.0 if len(likely) else None
    figures["sites_elimination"] = probability_figure(
        sites, "prob_mf_stays_below_1pct", "year_90pct_mf_below_1pct",
        "Probability that mf prevalence is below 1 % from the survey on", first)
    if sites.elimination["prob_tas_passed"].notna().any():
        figures["sites_tas"] = probability_figure(
            sites, "prob_tas_passed", "year_90pct_tas_passed",
            "Probability that a TAS held in the year passes")
    return figures


def write_sites_figures(sites: Sites, folder: str | os.PathLike,
                        formats=("png", "svg")) -> list[Path]:
    from kestoran.plots import save_figures

    return save_figures(make_sites_figures(sites), folder, formats)


__all__ = ["Sites", "SitesError", "is_sites", "make_sites_figures", "probability_figure",
           "read_sites", "write_sites_figures"]
