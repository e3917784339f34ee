"""Figures of ensembles made by values set by name (docs/scenarios.md): the
probability of elimination across a sweep or grid of scenarios, and a
tornado of the partial rank correlations of the varied parameters.

As the other figures (kestoran.plots): made without pyplot, every artist
that carries data with a gid ("cell:<scenario>", "prcc:<scenario>:<field>"),
readable in grey print.
"""

from __future__ import annotations

import math

import matplotlib
import numpy as np
from matplotlib.figure import Figure
from matplotlib.patches import Rectangle

from kestoran.plots import RC, series_style, survey_label
from kestoran.scenarios import (OUTCOMES, elimination_grid, read_scenarios, read_sensitivity,
                                swept_fields, tornado_rows)


def _axis_values(column):
    """The distinct values of a swept field, in order (numbers ascending)."""
    values = column.dropna().unique().tolist()
    try:
        return sorted(values, key=float)
    except (TypeError, ValueError):
        return values


def grid_figure(source, year: float | None = None, target: float = 0.9) -> Figure | None:
    """The probability that mf prevalence is below 1 % at the survey of
    `year` (by default the last) and stays so, for every scenario of a sweep
    or grid: a heat map over two swept fields, cells at or above `target`
    outlined ("how many rounds at what coverage reach < 1 % with 90 %
    probability"), or a line over one. A panel per run. None when the
    ensemble swept no field, or more than two."""
    if getattr(source, "kind", "") != "ensemble":
        return None
    scenarios = read_scenarios(source.path)
    fields = swept_fields(scenarios)
    if not 1 <= len(fields) <= 2:
        return None
    table = elimination_grid(source, year)
    when = table.attrs["year"]
    runs = list(dict.fromkeys(table.run))
    with matplotlib.rc_context(RC):
        fig = Figure(figsize=(1.4 + 4.2 * len(runs), 3.8), layout="constrained")
        axes = fig.subplots(1, len(runs), squeeze=False)[0]
        for ax, run in zip(axes, runs):
            rows = table[table.run == run]
            if len(fields) == 1:
                f = fields[0]
                xs = _axis_values(rows[f])
                ys = [rows[rows[f] == x].probability.iloc[0] for x in xs]
                colour, style, marker = series_style(0)
                (line,) = ax.plot(range(len(xs)), ys, color=colour, linestyle=style,
                                  marker=marker, linewidth=1.4, label="P(elimination)")
                line.set_gid(f"grid_line:{run}")
                ref = ax.axhline(target, color="0.25", linewidth=0.8, linestyle=(0, (4, 3)),
                                 label=f"{100 * target:g} %")
                ref.set_gid("target")
                ax.set_xticks(range(len(xs)), [f"{x:g}" if isinstance(x, float) else str(x)
                                               for x in xs])
                ax.set_xlabel(f)
                ax.set_ylim(-0.03, 1.03)
                ax.set_ylabel("probability (share of draws)")
                ax.grid(axis="y", color="0.92", linewidth=0.6)
            else:
                fx, fy = fields
                xs, ys = _axis_values(rows[fx]), _axis_values(rows[fy])
                grid = np.full((len(ys), len(xs)), np.nan)
                names = {}
                for _, r in rows.iterrows():
                    if r[fx] in xs and r[fy] in ys:
                        i, j = ys.index(r[fy]), xs.index(r[fx])
                        grid[i, j] = r.probability
                        names[(i, j)] = r.scenario
                image = ax.imshow(grid, origin="lower", cmap="Blues", vmin=0, vmax=1,
                                  aspect="auto")
                image.set_gid(f"grid:{run}")
                for (i, j), name in names.items():
                    p = grid[i, j]
                    text = ax.text(j, i, "" if math.isnan(p) else f"{p:.2f}", ha="center",
                                   va="center", fontsize=8,
                                   color="white" if p > 0.6 else "black")
                    text.set_gid(f"cell:{name}")
                    if p >= target:
                        box = Rectangle((j - 0.5, i - 0.5), 1, 1, fill=False, edgecolor="#e69f00",
                                        linewidth=2.0)
                        box.set_gid(f"reached:{name}")
                        ax.add_patch(box)
                ax.set_xticks(range(len(xs)), [f"{x:g}" if isinstance(x, float) else str(x)
                                               for x in xs])
                ax.set_yticks(range(len(ys)), [f"{y:g}" if isinstance(y, float) else str(y)
                                               for y in ys])
                ax.set_xlabel(fx)
                ax.set_ylabel(fy)
                fig.colorbar(image, ax=ax, shrink=0.85, label="probability (share of draws)")
            if len(runs) > 1:
                ax.set_title(run)
        when_text = survey_label(when) if when is not None and not math.isnan(when) else "the end"
        outlined = f"; outlined: {100 * target:g} % or more" if len(fields) == 2 else ""
        fig.suptitle(f"Probability that mf prevalence is below 1 % from {when_text}\n"
                     f"to the end of the run ({source.n_draws} draws per scenario{outlined})",
                     x=0.01, ha="left", fontsize=10)
        return fig


def tornado_figure(source, outcome: str = "mf_stays_below_1pct", year: float | None = None,
                   scenarios: list[str] | None = None) -> Figure | None:
    """The partial rank correlation (PRCC) of each varied parameter with
    `outcome` at the survey of `year` (by default the last survey of the
    table), largest first, a panel per scenario (by default the first four);
    bars of p-values below 0.05 solid, the others light and hatched. A
    scenario whose outcome is the same in every draw there says so. None when
    the ensemble has no sensitivity.csv."""
    if getattr(source, "kind", "") != "ensemble":
        return None
    sensitivity = read_sensitivity(source.path)
    if sensitivity is None:
        return None
    rows_of = sensitivity[sensitivity.outcome == outcome]
    if rows_of.empty:
        return None
    if year is None:
        year = rows_of.year.max()
    if scenarios is None:
        scenarios = [s for s in source.scenarios if s in set(rows_of.scenario)][:4]
    n_fields = rows_of.field.nunique()
    columns = 1 if len(scenarios) == 1 else 2
    panel_rows = math.ceil(len(scenarios) / columns)
    with matplotlib.rc_context(RC):
        fig = Figure(figsize=(4.2 + 3.4 * columns, 1.0 + (0.32 * n_fields + 0.9) * panel_rows),
                     layout="constrained")
        grid = fig.subplots(panel_rows, columns, squeeze=False, sharex=True)
        axes = grid.flatten()
        for ax in axes[len(scenarios):]:
            ax.set_visible(False)
        for ax, scenario in zip(axes, scenarios):
            rows = tornado_rows(sensitivity, scenario, outcome, year)
            ax.set_title(scenario)
            ax.axvline(0, color="0.3", linewidth=0.8)
            ax.set_xlim(-1.2, 1.2)
            ax.grid(axis="x", color="0.92", linewidth=0.6)
            if rows.empty:
                ax.set_yticks([])
                note = ax.text(0, 0.5, "the same in every draw:\nno rank correlation",
                               transform=ax.get_yaxis_transform(), ha="center", va="center",
                               fontsize=8, color="0.3")
                note.set_gid(f"prcc_none:{scenario}")
                continue
            y = np.arange(len(rows))[::-1]
            for k, (_, r) in enumerate(rows.iterrows()):
                significant = r.p_value < 0.05
                colour = "#0b3d91" if r.prcc > 0 else "#e69f00"
                bar = ax.barh(y[k], r.prcc, color=colour, alpha=1.0 if significant else 0.35,
                              edgecolor=colour, hatch=None if significant else "///",
                              height=0.7)
                bar.patches[0].set_gid(f"prcc:{scenario}:{r.field}")
                ax.text(r.prcc + (0.03 if r.prcc >= 0 else -0.03), y[k], f"{r.prcc:+.2f}",
                        va="center", ha="left" if r.prcc >= 0 else "right", fontsize=7.5)
            ax.set_yticks(y, rows.field.tolist())
        for ax in axes[max(0, len(scenarios) - columns):len(scenarios)]:
            ax.set_xlabel("PRCC")
        what = OUTCOMES.get(outcome, outcome + " at {when}").format(when=survey_label(year))
        fig.suptitle(f"Sensitivity of {what} to the parameter sets\n({source.n_draws} draws per scenario; positive "
                     f"dark blue, negative orange; light and hatched: p ≥ 0.05)",
                     x=0.01, ha="left", fontsize=10)
        return fig


__all__ = ["grid_figure", "tornado_figure"]
