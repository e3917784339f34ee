"""Figures of a run or an ensemble: mf prevalence over time, the probability
of elimination by year, the age profile at one survey and, for a programme
that stops MDA by its surveys, the programme by year (MDA stopped, TAS
outcomes, resurgence) and antigen prevalence.

Every figure is a matplotlib Figure made without pyplot (no window, no global
state).  The artists that carry data have a gid naming what they show
("median:mda", "band95:mda", "round:mda", ...), so that what is drawn can be
checked against the tables.  Colours differ in lightness as well as hue and
every series has its own line style and marker, so the figures stay readable
in grey print.
"""

from __future__ import annotations

import math
import os
from pathlib import Path

import matplotlib
import numpy as np
from matplotlib.figure import Figure
from matplotlib.lines import Line2D

from kestoran.programme import (SURVEY_NAMES, antigen_series, has_programme, stop_probabilities,
                                tas_ages, tas_outcomes, tas_threshold)
from kestoran.results import age_profile, baseline_year, probabilities, series

# Colour, line style, marker; the colours' lightness in grey print is
# 22 %, 64 %, 47 %, 0 % and 56 %.
SERIES_STYLES = [
    ("#0b3d91", "-", "o"),
    ("#e69f00", "--", "s"),
    ("#009e73", ":", "^"),
    ("#000000", "-.", "D"),
    ("#cc79a7", (0, (6, 1.5, 1, 1.5, 1, 1.5)), "v"),
]
SEX_STYLES = {"male": SERIES_STYLES[0], "female": SERIES_STYLES[1]}
SEX_LABELS = {"male": "men", "female": "women", "both": "both sexes"}
MONTHS = ("January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December")

RC = {
    "font.size": 9,
    "axes.titlesize": 9.5,
    "axes.titlelocation": "left",
    "axes.spines.top": False,
    "axes.spines.right": False,
    "legend.frameon": False,
    "legend.fontsize": 8.5,
    # Text as outlines, so that an SVG looks the same without the fonts; a
    # fixed salt, so that the same figure gives the same SVG bytes.
    "svg.fonttype": "path",
    "svg.hashsalt": "kestoran",
}

FIGURES = ("mf_prevalence", "elimination", "age_profile", "programme", "antigen")
TAS_MARKERS = {"pretas": "x", "tas1": "o", "tas2": "s", "tas3": "^", "tas": "D"}


def series_style(i: int):
    return SERIES_STYLES[i % len(SERIES_STYLES)]


def survey_label(year: float) -> str:
    """A survey year with fraction (2000.5) as "July 2000"."""
    whole = math.floor(year)
    month = int(round((year - whole) * 12)) % 12
    return f"{MONTHS[month]} {whole}"


def _draws_note(source) -> str:
    if source.kind == "ensemble":
        return f"{source.n_draws} draws per scenario"
    return "one run"


def _bands(ax, x, d, colour, gid: str) -> None:
    """The ranges of the middle 95 % and 50 % of the draws (in per cent), as
    `band95:<gid>` and `band50:<gid>`."""
    band = ax.fill_between(x, 100 * d["p2.5"], 100 * d["p97.5"], color=colour, alpha=0.18,
                           linewidth=0, label="95 % of draws")
    band.set_gid(f"band95:{gid}")
    band = ax.fill_between(x, 100 * d["p25"], 100 * d["p75"], color=colour, alpha=0.40,
                           linewidth=0, label="50 % of draws")
    band.set_gid(f"band50:{gid}")


def _panel(ax, title: str, ylabel: str, legend: dict) -> None:
    """A panel of a prevalence over time: its title and axis from 0, and its
    entries added to the figure's one legend."""
    ax.set_title(title)
    ax.set_ylabel(ylabel)
    ax.set_ylim(bottom=0)
    ax.grid(axis="y", color="0.92", linewidth=0.6)
    for handle, label in zip(*ax.get_legend_handles_labels()):
        legend.setdefault(label, handle)


def _stacked_panels(fig, axes, legend: dict, title: str) -> None:
    """The panels one above the other: the years below the last, the legend
    beside the first, the title above."""
    axes[-1].set_xlabel("year of survey")
    axes[0].legend(legend.values(), legend.keys(), loc="upper left", bbox_to_anchor=(1.01, 1.0))
    fig.suptitle(title, x=0.01, ha="left", fontsize=10.5)


def prevalence_figure(source, measure: str = "mf_prevalence", threshold: float = 0.01) -> Figure:
    """mf prevalence (all ages, both sexes) over time, one panel per scenario:
    for an ensemble the median with the ranges of the middle 50 % and 95 % of
    the draws, for a run its value; the 1 % threshold, the treatment rounds
    given (kestoran.rounds: those cancelled or never held are not marked, and
    those given in some draws only are marked apart) and the vector-control
    periods marked."""
    with matplotlib.rc_context(RC):
        scenarios = source.scenarios
        fig = Figure(figsize=(7.5, 1.0 + 2.3 * len(scenarios)), layout="constrained")
        axes = fig.subplots(len(scenarios), 1, sharex=True, sharey=True, squeeze=False)[:, 0]
        legend = {}
        for i, (ax, scenario) in enumerate(zip(axes, scenarios)):
            colour, style, marker = series_style(i)
            d = series(source, scenario, measure)
            x = d.index.to_numpy()
            if source.kind == "ensemble":
                _bands(ax, x, d, colour, scenario)
                (line,) = ax.plot(x, 100 * d["p50"], color=colour, linestyle=style, marker=marker,
                                  markersize=2.5, linewidth=1.4, label="median")
                line.set_gid(f"median:{scenario}")
            else:
                (line,) = ax.plot(x, 100 * d["value"], color=colour, linestyle=style,
                                  marker=marker, markersize=2.5, linewidth=1.4, label="survey")
                line.set_gid(f"value:{scenario}")
            ref = ax.axhline(100 * threshold, color="0.25", linewidth=0.8, linestyle=(0, (4, 3)),
                             label=f"{100 * threshold:g} % threshold")
            ref.set_gid("threshold")
            rounds = source.rounds.get(scenario)
            for r in rounds.given() if rounds is not None else []:
                if r.in_every_draw:
                    mark = ax.axvline(r.year, color="0.45", linewidth=0.8, linestyle=":",
                                      zorder=0.5, label="treatment round")
                    mark.set_gid(f"round:{scenario}")
                else:
                    # Given in some draws only, MDA having stopped in the
                    # others: the more draws, the darker.
                    mark = ax.axvline(r.year, color="0.55", alpha=0.25 + 0.6 * r.given / r.draws,
                                      linewidth=0.8, linestyle=(0, (1, 4)), zorder=0.5,
                                      label="round given in some draws (darker: in more)")
                    mark.set_gid(f"round_some:{scenario}")
            schedule = source.schedules.get(scenario)
            if schedule is not None:
                for period in schedule.vector_control:
                    span = ax.axvspan(period.start / 12, (period.end + 1) / 12, facecolor="0.9",
                                      edgecolor="0.75", hatch="///", linewidth=0, zorder=0,
                                      label="vector control")
                    span.set_gid(f"vector_control:{scenario}")
            _panel(ax, scenario, "mf prevalence (%)", legend)
        _stacked_panels(fig, axes, legend,
                        f"mf prevalence over time, all ages and both sexes ({_draws_note(source)})")
        return fig


def elimination_figure(source) -> Figure:
    """The probability that mf prevalence is below 1 %, and that nobody
    carries a mature worm, by survey year, one line per scenario.  For a run
    the same conditions show as 1 (met) or 0."""
    panels = [("mf prevalence below 1 %", "mf prevalence below 1 %"),
              ("no mature worms", "nobody with mature worms")]
    with matplotlib.rc_context(RC):
        fig = Figure(figsize=(8.5, 3.4), layout="constrained")
        axes = fig.subplots(1, 2, sharey=True)
        for ax, (name, title) in zip(axes, panels):
            for i, scenario in enumerate(source.scenarios):
                colour, style, marker = series_style(i)
                d = probabilities(source, scenario)
                if name not in d:
                    continue
                (line,) = ax.plot(d.index.to_numpy(), d[name].to_numpy(), color=colour,
                                  linestyle=style, marker=marker, markersize=2.5, linewidth=1.4,
                                  label=scenario,
                                  drawstyle="steps-post" if source.kind == "run" else "default")
                line.set_gid(f"prob:{name}:{scenario}")
            ax.set_title(title)
            ax.set_xlabel("year of survey")
            ax.set_ylim(-0.03, 1.03)
            ax.grid(axis="y", color="0.92", linewidth=0.6)
        if source.kind == "ensemble":
            axes[0].set_ylabel("probability (share of draws)")
        else:
            axes[0].set_ylabel("condition met (1) or not (0)")
        axes[1].legend(title="scenario", loc="upper left", bbox_to_anchor=(1.02, 1.0))
        fig.suptitle(f"Probability of elimination by year ({_draws_note(source)})", x=0.01,
                     ha="left", fontsize=10.5)
        return fig


def age_profile_figure(source, year: float | None = None) -> Figure:
    """mf prevalence and worm prevalence by age class and sex at the survey of
    `year` (by default the last survey before the first treatment round), one
    row of panels per scenario; for an ensemble the median with the ranges of
    the middle 50 % (thick) and 95 % (thin) of the draws."""
    if year is None:
        year = baseline_year(source)
    measures = [("mf_prevalence", "mf prevalence (%)"),
                ("worm_prevalence", "with mature worms (%)")]
    with matplotlib.rc_context(RC):
        scenarios = source.scenarios
        fig = Figure(figsize=(8.5, 1.0 + 2.6 * len(scenarios)), layout="constrained")
        axes = fig.subplots(len(scenarios), 2, sharex=True, squeeze=False)
        for row, scenario in zip(axes, scenarios):
            for ax, (measure, ylabel) in zip(row, measures):
                labels = []
                for k, sex in enumerate(("male", "female")):
                    colour, style, marker = SEX_STYLES[sex]
                    d = age_profile(source, scenario, year, measure, sex)
                    labels = [f"{a}–{b - 1}" for a, b in zip(d.age_start, d.age_end)]
                    x = np.arange(len(d), dtype=float)
                    if source.kind == "ensemble":
                        x = x + (k - 0.5) * 0.16
                        r95 = ax.vlines(x, 100 * d["p2.5"], 100 * d["p97.5"], color=colour,
                                        linewidth=0.8, alpha=0.7)
                        r95.set_gid(f"range95:{measure}:{sex}:{scenario}")
                        r50 = ax.vlines(x, 100 * d["p25"], 100 * d["p75"], color=colour,
                                        linewidth=3.0, alpha=0.55)
                        r50.set_gid(f"range50:{measure}:{sex}:{scenario}")
                        y, gid = d["p50"], "median"
                    else:
                        y, gid = d["value"], "value"
                    (line,) = ax.plot(x, 100 * y.to_numpy(dtype=float), color=colour,
                                      linestyle=style, marker=marker, markersize=3.5,
                                      linewidth=1.3, label=SEX_LABELS[sex])
                    line.set_gid(f"{gid}:{measure}:{sex}:{scenario}")
                ax.set_xticks(np.arange(len(labels)), labels, rotation=45, ha="right",
                              rotation_mode="anchor")
                ax.set_ylabel(ylabel)
                ax.set_ylim(bottom=0)
                ax.set_title(f"{scenario}: {ylabel.split(' (')[0]}")
                ax.grid(axis="y", color="0.92", linewidth=0.6)
        for ax in axes[-1]:
            ax.set_xlabel("age class (years)")
        handles = [Line2D([], [], color=c, linestyle=s, marker=m, markersize=3.5,
                          label=SEX_LABELS[sex])
                   for sex, (c, s, m) in SEX_STYLES.items()]
        if source.kind == "ensemble":
            handles += [Line2D([], [], color="0.4", linewidth=3.0, alpha=0.55, label="50 % of draws"),
                        Line2D([], [], color="0.4", linewidth=0.8, label="95 % of draws")]
        axes[0, 1].legend(handles=handles, loc="upper left", bbox_to_anchor=(1.02, 1.0))
        when = survey_label(year) if year is not None else "no survey"
        fig.suptitle(f"Age profile at the survey of {when} ({_draws_note(source)})", x=0.01,
                     ha="left", fontsize=10.5)
        return fig


def programme_figure(source) -> Figure:
    """The programme by survey year, one line per scenario with a programme:
    the probability that MDA is stopped (dashed: restarted after a failed
    TAS 2 or 3, where any draw did), the share of the pre-TAS and TAS held in
    a year that passed (one marker per kind of survey), and the probability
    of resurgence after stopping. For a run the conditions show as 1 or 0 and
    each survey as passed (1) or failed (0)."""
    scenarios = [s for s in source.scenarios if source.programme.get(s) is not None]
    run = source.kind == "run"
    with matplotlib.rc_context(RC):
        fig = Figure(figsize=(10.5, 3.5), layout="constrained")
        axes = fig.subplots(1, 3)
        kinds_seen = {}
        highest_resurgence = 0.0
        for i, scenario in enumerate(scenarios):
            colour, style, marker = series_style(i)
            p = stop_probabilities(source, scenario)
            step = "steps-post" if run else "default"
            if "MDA stopped" in p:
                (line,) = axes[0].plot(p.index.to_numpy(), p["MDA stopped"].to_numpy(),
                                       color=colour, linestyle=style, marker=marker,
                                       markersize=2.5, linewidth=1.4, label=scenario,
                                       drawstyle=step)
                line.set_gid(f"prob:MDA stopped:{scenario}")
            if "MDA restarted" in p and p["MDA restarted"].max() > 0:
                (line,) = axes[0].plot(p.index.to_numpy(), p["MDA restarted"].to_numpy(),
                                       color=colour, linestyle=(0, (2, 2)), linewidth=1.0,
                                       label=f"{scenario}: restarted", drawstyle=step)
                line.set_gid(f"prob:MDA restarted:{scenario}")
            if "resurgence after stopping" in p:
                (line,) = axes[2].plot(p.index.to_numpy(),
                                       p["resurgence after stopping"].to_numpy(), color=colour,
                                       linestyle=style, marker=marker, markersize=2.5,
                                       linewidth=1.4, label=scenario, drawstyle=step)
                line.set_gid(f"prob:resurgence after stopping:{scenario}")
                highest_resurgence = max(highest_resurgence,
                                         float(p["resurgence after stopping"].max()))
            t = tas_outcomes(source.programme[scenario])
            for kind, rows in t.groupby("survey", sort=False):
                dots = axes[1].scatter(rows.year.to_numpy(), rows.pass_rate.to_numpy(),
                                       s=10 + 40 * rows.held_share.to_numpy(), color=colour,
                                       marker=TAS_MARKERS.get(kind, "D"), alpha=0.85,
                                       linewidths=0.8)
                dots.set_gid(f"tas:{kind}:{scenario}")
                kinds_seen[kind] = True
        titles = ["MDA stopped by the programme", "pre-TAS and TAS passed",
                  "resurgence after stopping (mf ≥ 1 %)"]
        for ax, title in zip(axes, titles):
            ax.set_title(title)
            ax.set_xlabel("year of survey")
            ax.set_ylim(-0.03, 1.03)
            ax.grid(axis="y", color="0.92", linewidth=0.6)
        # Resurgence is rare: its own scale, from 0 to at least 0.1.
        top = max(0.1, 1.15 * highest_resurgence)
        axes[2].set_ylim(-0.03 * top, top)
        axes[0].set_ylabel("condition met (1) or not (0)" if run else "probability (share of draws)")
        axes[0].legend(loc="upper left", fontsize=7.5)
        handles = [Line2D([], [], color="0.3", marker=TAS_MARKERS.get(k, "D"), linestyle="none",
                          label=SURVEY_NAMES.get(k, k)) for k in kinds_seen]
        if not run:
            handles.append(Line2D([], [], color="none", label="size: share of draws holding it"))
        axes[1].legend(handles=handles, loc="lower left", fontsize=7.5)
        if not run:
            axes[1].set_ylabel("share of those held that passed")
        fig.suptitle(f"The programme by year ({_draws_note(source)})", x=0.01, ha="left",
                     fontsize=10.5)
        return fig


def antigen_figure(source) -> Figure:
    """Antigen prevalence of both sexes by survey, one panel per scenario
    with antigen counts: at the TAS ages and at all ages, for an ensemble the
    median with the ranges of the middle 50 % and 95 % of the draws, for a run
    its values; the TAS threshold marked."""
    scenarios = [s for s in source.scenarios
                 if not antigen_series(source, s, (0, None)).empty]
    with matplotlib.rc_context(RC):
        fig = Figure(figsize=(7.5, 1.0 + 2.3 * max(len(scenarios), 1)), layout="constrained")
        axes = fig.subplots(max(len(scenarios), 1), 1, sharex=True, sharey=True,
                            squeeze=False)[:, 0]
        legend = {}
        for i, (ax, scenario) in enumerate(zip(axes, scenarios)):
            colour, style, marker = series_style(i)
            schedule = source.schedules.get(scenario)
            start, end = tas_ages(schedule)
            cells = [((start, end), f"ages {start}–{end - 1} (TAS)", colour, style, marker),
                     ((0, None), "all ages", "0.35", ":", "")]
            for k, (ages, label, c, ls, mk) in enumerate(cells):
                d = antigen_series(source, scenario, ages)
                if d.empty:
                    continue
                x = d.index.to_numpy()
                key = "tas_ages" if k == 0 else "all_ages"
                if source.kind == "ensemble":
                    if k == 0:
                        _bands(ax, x, d, c, f"antigen:{key}:{scenario}")
                    y, gid = d["p50"], "median"
                    label = f"{label}, median"
                else:
                    y, gid = d["value"], "value"
                (line,) = ax.plot(x, 100 * y.to_numpy(dtype=float), color=c, linestyle=ls,
                                  marker=mk, markersize=2.5, linewidth=1.3, label=label)
                line.set_gid(f"{gid}:antigen:{key}:{scenario}")
            threshold = tas_threshold(schedule)
            ref = ax.axhline(100 * threshold, color="0.25", linewidth=0.8, linestyle=(0, (4, 3)),
                             label=f"TAS threshold {100 * threshold:g} %")
            ref.set_gid("threshold:antigen")
            _panel(ax, scenario, "antigen prevalence (%)", legend)
        _stacked_panels(fig, axes, legend, f"Antigen prevalence, both sexes ({_draws_note(source)})")
        return fig


def make_figures(source, year: float | None = None) -> dict[str, Figure]:
    """The figures of `source`: the programme's two only when a scenario has
    a programme (side files of its pre-TAS and TAS) or antigen counts; the
    grid when the scenarios sweep one or two fields by name, the sensitivity
    tornado when the draws ran with parameter sets."""
    figures = {
        "mf_prevalence": prevalence_figure(source),
        "elimination": elimination_figure(source),
        "age_profile": age_profile_figure(source, year),
    }
    if has_programme(source):
        figures["programme"] = programme_figure(source)
    if any(not antigen_series(source, s, (0, None)).empty for s in source.scenarios):
        figures["antigen"] = antigen_figure(source)
    # Of an ensemble made by values set by name (kestoran.scenario_plots).
    from kestoran.scenario_plots import grid_figure, tornado_figure
    for name, make in (("grid", grid_figure), ("sensitivity", tornado_figure)):
        fig = make(source)
        if fig is not None:
            figures[name] = fig
    return figures


def save_figure(fig: Figure, stem: str | os.PathLike, formats=("png", "svg")) -> list[Path]:
    """Writes `stem`.png and `stem`.svg; the SVG without a date, and drawn
    first (a layout drawn once is not drawn quite the same again), so that
    the same figure gives the same SVG bytes."""
    written = []
    for fmt in sorted(formats, key=lambda f: f != "svg"):
        path = Path(f"{stem}.{fmt}")
        with matplotlib.rc_context(RC):
            if fmt == "svg":
                fig.savefig(path, format="svg", metadata={"Date": None})
            else:
                fig.savefig(path, format=fmt, dpi=150)
        written.append(path)
    return written


def save_figures(figures: "dict[str, Figure]", folder: str | os.PathLike,
                 formats=("png", "svg")) -> list[Path]:
    """Each figure into `folder` (made when missing) by its name, in every
    format."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    for name, fig in figures.items():
        written += save_figure(fig, folder / name, formats)
    return written


def write_figures(source, folder: str | os.PathLike, year: float | None = None,
                  formats=("png", "svg")) -> list[Path]:
    """All figures of `source` into `folder` (made when missing), as
    mf_prevalence, elimination, age_profile and (with a programme) programme
    and antigen, each in every format."""
    return save_figures(make_figures(source, year), folder, formats)


__all__ = ["prevalence_figure", "elimination_figure", "age_profile_figure", "programme_figure",
           "antigen_figure", "make_figures", "write_figures", "save_figure", "save_figures"]
