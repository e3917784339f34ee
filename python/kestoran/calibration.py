"""A calibration folder (kesmodel --calibrate): its posterior, fit and rounds
read into pandas, the figures of the priors against the posterior and of the
fit, and a report page.

    cal = kestoran.read_calibration("endemic.calibration")
    cal.posterior        # particle, round, seed, weight, log_likelihood, a column per field
    cal.fit              # per observed group: observed and simulated prevalence, 95 % intervals
    cal.rounds           # per round: particles, effective sample size, log evidence
    cal.summary          # the marker's values: ess, log_evidence, simulated, ...
    cal.priors           # per field: its distribution and parameters, as the prior file gives them

The prior is drawn from the particles of round 0, a Latin hypercube sample of
the priors whose every particle counts alike; the posterior from all the
particles with their weights.
"""

from __future__ import annotations

import html
import math
import os
from dataclasses import dataclass
from pathlib import Path

import numpy as np
import pandas as pd

from kestoran.scenarios import SET_OWN_COLUMNS

MARKER = "kesmodel-calibration.txt"
OWN_COLUMNS = ("particle", "round", "seed", "weight", "log_likelihood")
SEX_WORDS = {"male": "men", "female": "women", "both": "both sexes"}


class CalibrationError(ValueError):
    """A folder that is not a calibration kesmodel wrote."""


@dataclass
class Prior:
    name: str
    kind: str
    parameters: list[str]

    def text(self) -> str:
        return f"{self.kind} {' '.join(self.parameters)}".strip()


def read_priors(path: str | os.PathLike) -> list[Prior]:
    """The priors of a prior file, one a line (NAME DISTRIBUTION PARAMETERS;
    '#' and '/' begin comments)."""
    priors = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        words = line.split()
        if not words or words[0][0] in "#/":
            continue
        priors.append(Prior(words[0], words[1] if len(words) > 1 else "", words[2:]))
    return priors


def _marker(folder: Path) -> dict[str, str]:
    path = folder / MARKER
    if not path.is_file():
        raise CalibrationError(f"{folder}: no {MARKER}: not a calibration folder kesmodel made")
    lines = path.read_text(encoding="utf-8").splitlines()
    if not lines or lines[0] != "kesmodel calibration":
        raise CalibrationError(f"{path}: not the marker of a calibration")
    values: dict[str, str] = {}
    for line in lines[1:]:
        if not line or line.startswith("#"):
            continue
        key, _, value = line.partition(" ")
        values.setdefault(key, value)
    return values


@dataclass
class Calibration:
    path: Path
    summary: dict[str, str]
    posterior: pd.DataFrame
    fit: pd.DataFrame
    rounds: pd.DataFrame
    priors: list[Prior]
    data: pd.DataFrame
    kind: str = "calibration"

    @property
    def fields(self) -> list[str]:
        return [c for c in self.posterior.columns if c not in OWN_COLUMNS]

    @property
    def varied(self) -> list[str]:
        """The fields whose prior varies."""
        fixed = {p.name for p in self.priors if p.kind == "fixed"}
        return [f for f in self.fields if f not in fixed]

    def prior_of(self, field: str) -> Prior | None:
        return next((p for p in self.priors if p.name == field), None)

    def posterior_summary(self) -> pd.DataFrame:
        """Per varied field: the prior's form, the prior's and the posterior's
        mean and 2.5 %, 50 %, 97.5 % points."""
        rows = []
        prior_sample = self.posterior[self.posterior["round"] == 0]
        w = self.posterior["weight"].to_numpy()
        for field in self.varied:
            x = self.posterior[field].to_numpy(dtype=float)
            px = prior_sample[field].to_numpy(dtype=float)
            row = {"field": field, "prior": self.prior_of(field).text() if self.prior_of(field) else ""}
            row["prior_mean"] = float(np.mean(px))
            for q, name in ((0.025, "p2.5"), (0.5, "p50"), (0.975, "p97.5")):
                row[f"prior_{name}"] = float(np.quantile(px, q))
            row["mean"] = float(np.sum(w * x))
            for q, name in ((0.025, "p2.5"), (0.5, "p50"), (0.975, "p97.5")):
                row[name] = weighted_quantile(x, w, q)
            rows.append(row)
        return pd.DataFrame(rows)


def weighted_quantile(x, w, q: float) -> float:
    """The least value below which (and at which) a share q of the weight lies."""
    order = np.argsort(x, kind="stable")
    cum = np.cumsum(np.asarray(w, dtype=float)[order])
    k = int(np.searchsorted(cum, q * cum[-1], side="left"))
    return float(np.asarray(x, dtype=float)[order][min(k, len(order) - 1)])


def is_calibration(path: str | os.PathLike) -> bool:
    return (Path(path) / MARKER).is_file()


def read_calibration(folder: str | os.PathLike) -> Calibration:
    folder = Path(folder)
    summary = _marker(folder)
    if "ess" not in summary:
        raise CalibrationError(f"{folder}: the calibration was not completed")
    try:
        posterior = pd.read_csv(folder / "posterior.csv", float_precision="round_trip")
        fit = pd.read_csv(folder / "fit.csv", float_precision="round_trip",
                          dtype={"age_end": "Int64"})
        rounds = pd.read_csv(folder / "rounds.csv", float_precision="round_trip")
        data = pd.read_csv(folder / "data.csv", dtype={"age_end": "Int64"})
    except (OSError, pd.errors.ParserError) as err:
        raise CalibrationError(f"{folder}: {err}") from err
    if list(posterior.columns[:5]) != list(OWN_COLUMNS):
        raise CalibrationError(f"{folder}/posterior.csv: not a posterior kesmodel writes")
    return Calibration(folder, summary, posterior, fit, rounds, read_priors(folder / "priors.txt"),
                       data)


# Figures ------------------------------------------------------------------

def _rc():
    import matplotlib

    from kestoran.plots import RC

    return matplotlib.rc_context(RC)


def _log_scale(prior: Prior | None) -> bool:
    return prior is not None and prior.kind == "log_uniform"


def posterior_figure(cal: Calibration) -> "Figure":
    """A panel per varied field: the prior (round 0's particles, a Latin
    hypercube sample of it) and the posterior (every particle by its
    weight) as the shares of 30 bins of equal width on the axis (a log axis
    for a log-uniform prior), the posterior's 95 % interval marked."""
    import matplotlib.ticker
    from matplotlib.figure import Figure

    from kestoran.plots import SERIES_STYLES

    fields = cal.varied
    cols = min(len(fields), 3)
    rows = math.ceil(len(fields) / cols)
    with _rc():
        fig = Figure(figsize=(max(2.7 * cols + 0.6, 5.0), 2.3 * rows + 0.9), layout="constrained")
        axes = np.atleast_1d(fig.subplots(rows, cols, squeeze=False).ravel())
        prior_sample = cal.posterior[cal.posterior["round"] == 0]
        w = cal.posterior["weight"].to_numpy()
        for ax, field in zip(axes, fields):
            prior = cal.prior_of(field)
            x = cal.posterior[field].to_numpy(dtype=float)
            px = prior_sample[field].to_numpy(dtype=float)
            log = _log_scale(prior) and np.all(x > 0)
            lo, hi = float(min(x.min(), px.min())), float(max(x.max(), px.max()))
            if hi <= lo:
                hi = lo + 1.0
            bins = np.geomspace(lo, hi, 31) if log else np.linspace(lo, hi, 31)
            # The share of each in bins of equal width on the axis drawn (in
            # logs for a log-uniform prior): a density on that axis.
            ax.hist(px, bins=bins, weights=np.full(len(px), 1.0 / len(px)), color="0.75",
                    label="prior", gid=f"prior:{field}")
            ax.hist(x, bins=bins, weights=w / w.sum(), histtype="step", linewidth=1.6,
                    color=SERIES_STYLES[0][0], label="posterior", gid=f"posterior:{field}")
            for q in (0.025, 0.975):
                mark = ax.axvline(weighted_quantile(x, w, q), color=SERIES_STYLES[0][0],
                                  linewidth=0.8, linestyle=":")
                mark.set_gid(f"interval:{field}")
            if log:
                ax.set_xscale("log")
                # Plain numbers at 1, 2 and 5 of every decade.
                ax.xaxis.set_major_locator(matplotlib.ticker.LogLocator(10, subs=(1, 2, 5)))
                ax.xaxis.set_major_formatter(
                    matplotlib.ticker.FuncFormatter(lambda v, _: f"{v:g}"))
                ax.xaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
            ax.set_title(field)
            ax.set_yticks([])
        for ax in axes[len(fields):]:
            ax.set_visible(False)
        axes[0].legend(loc="upper right")
        fig.suptitle(f"Prior and posterior\n{cal.summary.get('simulated', '?')} particles, "
                     f"effective sample size {float(cal.summary.get('ess', 'nan')):.0f}; "
                     "dotted: the 95 % interval", x=0.01, ha="left", fontsize=10)
        return fig


def _group_label(r) -> str:
    end = "" if pd.isna(r.age_end) else f"{int(r.age_end)}"
    ages = f"{int(r.age_start)}+" if not end else f"{int(r.age_start)}-{int(end) - 1}"
    return f"{ages}, {SEX_WORDS.get(r.sex, r.sex)}"


def fit_figure(cal: Calibration) -> "Figure":
    """A panel per survey and measure: each observed group's prevalence with
    its 95 % interval against the posterior's simulated prevalence (the
    mean, with its 95 % interval) and the 95 % interval of what a survey of
    the group's size would observe."""
    from matplotlib.figure import Figure

    from kestoran.plots import SERIES_STYLES, survey_label

    panels = list(cal.fit.groupby(["year", "month", "measure"], sort=True))
    heights = [len(g) + 1.2 for _, g in panels]
    with _rc():
        fig = Figure(figsize=(7.5, 0.6 + 0.42 * sum(heights) + 0.5 * len(panels)),
                     layout="constrained")
        axes = fig.subplots(len(panels), 1, squeeze=False,
                            gridspec_kw={"height_ratios": heights})[:, 0]
        for ax, ((year, month, measure), g) in zip(axes, panels):
            g = g.reset_index(drop=True)
            y = np.arange(len(g))
            obs = 100 * g["observed"].to_numpy()
            ax.barh(y, 100 * (g["predicted_high"] - g["predicted_low"]),
                    left=100 * g["predicted_low"], height=0.55, color="0.88",
                    label="95 % of a survey's share (posterior predictive)", gid="predicted")
            ax.errorbar(100 * g["simulated"], y + 0.12,
                        xerr=[100 * (g["simulated"] - g["simulated_low"]),
                              100 * (g["simulated_high"] - g["simulated"])],
                        fmt="s", color=SERIES_STYLES[0][0], markersize=4, capsize=2,
                        label="simulated (posterior mean, 95 %)", gid="simulated")
            ax.errorbar(obs, y - 0.12, xerr=[obs - 100 * g["observed_low"],
                                             100 * g["observed_high"] - obs],
                        fmt="o", color=SERIES_STYLES[1][0], markersize=4, capsize=2,
                        label="observed (95 %, Wilson)", gid="observed")
            ax.set_yticks(y, [_group_label(r) for r in g.itertuples()])
            ax.invert_yaxis()
            ax.set_xlim(left=0)
            ax.set_xlabel(f"{'mf' if measure == 'mf' else 'antigen'} prevalence (%)")
            ax.set_title(f"{survey_label(year + (month - 1) / 12)}, {measure}")
            ax.grid(axis="x", color="0.92", linewidth=0.6)
        axes[0].legend(loc="upper left", bbox_to_anchor=(1.01, 1.0))
        fig.suptitle("The fit: observed against simulated prevalence", x=0.01, ha="left",
                     fontsize=10.5)
        return fig


def make_calibration_figures(cal: Calibration) -> "dict[str, Figure]":
    return {"posterior": posterior_figure(cal), "fit": fit_figure(cal)}


def write_calibration_figures(cal: Calibration, folder: str | os.PathLike,
                              formats=("png", "svg")) -> list[Path]:
    from kestoran.plots import save_figures

    return save_figures(make_calibration_figures(cal), folder, formats)


# The page -------------------------------------------------------------------

def _num(x, digits: int = 4) -> str:
    if x is None or (isinstance(x, float) and math.isnan(x)):
        return ""
    return f"{x:.{digits}g}"


def calibration_section(cal: Calibration, figure_start: int = 1) -> str:
    """The part of a page about a calibration: what was fitted and how well,
    the posterior of each field, the fit by group, the rounds, the figures."""
    from kestoran.report import _e, _table, inline_svg

    s = cal.summary
    parts = [
        f"<p>Run <code>{_e(s.get('run', ''))}</code> fitted to the surveys of "
        f"<code>{_e(s.get('data', ''))}</code> (last survey {_e(s.get('last_survey', ''))}) by "
        "adaptive multiple importance sampling: "
        f"{_e(s.get('simulated', ''))} particles in {_e(s.get('rounds', ''))} rounds of at most "
        f"{_e(s.get('particles', ''))}, seed {_e(s.get('seed', ''))}.</p>",
        _table(["effective sample size", "target", "particles with weight",
                "log evidence", "its standard error", "target reached"],
               [[_num(float(s["ess"]), 5), _e(s.get("target_ess", "")), _e(s.get("with_weight", "")),
                 _num(float(s["log_evidence"]), 6), _num(float(s["log_evidence_error"]), 2),
                 _e(s.get("target_reached", ""))]], left=0),
        "<p>The log evidence is the log of the mean importance weight, an estimate of the "
        "marginal likelihood of the data under the run and the priors; the difference of two "
        "calibrations' log evidence (same data) is the log Bayes factor of the two.</p>",
    ]
    post = cal.posterior_summary()
    parts.append("<h3>Posterior of each field</h3>")
    parts.append(_table(
        ["field", "prior", "prior 2.5 %", "prior 97.5 %", "mean", "2.5 %", "median", "97.5 %"],
        [[_e(r.field), _e(r.prior), _num(r.prior_p2_5), _num(r.prior_p97_5), _num(r.mean),
          _num(r.p2_5), _num(r.p50), _num(r.p97_5)]
         for r in post.rename(columns=lambda c: c.replace(".", "_")).itertuples()], left=2))
    parts.append("<h3>Fit by group</h3>")
    rows = []
    for r in cal.fit.itertuples():
        rows.append([f"{r.year}/{r.month}", _e(_group_label(r)), _e(r.measure), f"{r.positive}/{r.examined}",
                     f"{100 * r.observed:.2f} ({100 * r.observed_low:.2f}-{100 * r.observed_high:.2f})",
                     f"{100 * r.simulated:.2f} ({100 * r.simulated_low:.2f}-{100 * r.simulated_high:.2f})",
                     f"{100 * r.predicted_low:.2f}-{100 * r.predicted_high:.2f}"])
    parts.append(_table(["survey", "group", "measure", "positive", "observed % (95 %)",
                         "simulated % (95 %)", "a survey's 95 %"], rows, left=3))
    parts.append("<h3>Rounds</h3>")
    parts.append(_table(
        ["round", "particles", "so far", "effective sample size", "with weight", "log evidence",
         "error", "proposal components"],
        [[str(r.round), str(r.particles), str(r.total), _num(r.ess, 5), str(r.with_weight),
          _num(r.log_evidence, 6), _num(r.log_evidence_error, 2),
          "the priors" if r.components == 0 else str(r.components)] for r in cal.rounds.itertuples()],
        left=0))
    captions = {"posterior": "Prior and posterior of each calibrated field",
                "fit": "Observed against simulated prevalence by group"}
    for i, (name, fig) in enumerate(make_calibration_figures(cal).items()):
        parts.append(f'<figure id="figure-calibration-{name}">{inline_svg(fig, f"c{i}-")}'
                     f"<figcaption>Figure {figure_start + i}. {_e(captions[name])}.</figcaption></figure>")
    return "\n".join(parts)


def projection_section(folder: str | os.PathLike, sets: pd.DataFrame | None) -> str | None:
    """The part of an ensemble's page about the calibration its draws come
    from (kesmodel --from-calibration: calibration.csv in the folder), or
    None: how many particles, and the spread of each field over the draws,
    which every table and figure of the page carries."""
    from kestoran.report import _e, _table

    path = Path(folder) / "calibration.csv"
    if not path.is_file():
        return None
    drawn = pd.read_csv(path, float_precision="round_trip")
    parts = [f"<p>The draws are particles of the calibration's posterior, drawn by weight: "
             f"{len(drawn)} draws of {drawn['particle'].nunique()} particles of the calibration. "
             "Each draw's run has its particle's parameter set and seed, so that up to the "
             "calibration's last survey it is the particle's history, and from there a future of "
             "its own (its future seed), the same in every scenario; every table and figure "
             "above carries the posterior's uncertainty in the parameters as well as chance.</p>"]
    if sets is not None:
        fields = [c for c in sets.columns if c not in SET_OWN_COLUMNS]
        rows = []
        for f in fields:
            x = pd.to_numeric(sets[f], errors="coerce").to_numpy(dtype=float)
            if np.isnan(x).all():
                continue
            rows.append([_e(f), _num(float(np.nanmedian(x))), _num(float(np.nanquantile(x, 0.025))),
                         _num(float(np.nanquantile(x, 0.975)))])
        parts.append(_table(["field", "median of the draws", "2.5 %", "97.5 %"], rows))
    rows = [[str(r.draw), str(r.particle), _num(r.weight, 4), _num(r.log_likelihood, 6)]
            for r in drawn.itertuples()]
    parts.append("<details><summary>the particle of each draw (calibration.csv)</summary>"
                 + _table(["draw", "particle", "weight", "log-likelihood"], rows, left=0)
                 + "</details>")
    return "\n".join(parts)


def render_calibration_report(cal: Calibration) -> str:
    from kestoran import __version__
    from kestoran.report import CSS, _e

    title = f"KESTORAN calibration {cal.path.name}"
    meta = (f"made by kesmodel {cal.summary.get('version', '?')}; page by kestoran {__version__}")
    priors = "\n".join(f"{p.name} {p.text()}" for p in cal.priors)
    body = [f"<h1>{_e(title)}</h1>", f'<p class="meta">{_e(meta)}</p>', "<h2>Calibration</h2>",
            calibration_section(cal), "<h2>Priors</h2>", f"<pre>{html.escape(priors)}</pre>"]
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{_e(title)}</title>\n<style>{CSS}</style>\n</head>\n<body>\n"
            + "\n".join(body) + "\n</body>\n</html>\n")


def write_calibration_report(cal: Calibration, path: str | os.PathLike) -> Path:
    path = Path(path)
    tmp = path.with_name(path.name + ".part")
    tmp.write_text(render_calibration_report(cal), encoding="utf-8")
    os.replace(tmp, path)
    return path


__all__ = ["Calibration", "CalibrationError", "calibration_section", "fit_figure",
           "is_calibration", "make_calibration_figures", "posterior_figure", "projection_section",
           "read_calibration",
           "render_calibration_report", "weighted_quantile", "write_calibration_figures",
           "write_calibration_report"]
