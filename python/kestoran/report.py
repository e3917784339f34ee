"""One self-contained HTML page of a run or an ensemble: the figures as inline
SVG, the summary tables, each scenario's settings and input files, the seeds
and the program version.  No script, no link to anything outside the page, so
that it can be mailed or put on a shared drive and opened without a server.
"""

from __future__ import annotations

import html
import io
import math
import os
import re
from pathlib import Path

import matplotlib

from kestoran import __version__
from kestoran.plots import RC, make_figures, survey_label
from kestoran.programme import (SURVEY_NAMES, antigen_series, stop_probabilities, tas_ages,
                                tas_outcomes)
from kestoran.results import first_years, probabilities, series
from kestoran.runcontrol import read_drug_names
from kestoran.scenarios import read_parameter_sets

COMPLIANCE = {
    0: "persons chosen at random at every round",
    1: "systematic: by each person's compliance",
    2: "fixed: the same persons at every round",
}
COHORT = {
    0: "everybody at every survey",
    1: "those examined at the first survey",
    2: "those positive at the first survey",
    3: "those positive at the first survey, only positives counted at the first",
}
FIGURE_CAPTIONS = {
    "mf_prevalence": "mf prevalence (all ages, both sexes) at every survey",
    "elimination": "Probability of elimination by year",
    "age_profile": "Age profile by sex",
    "programme": "The programme by year: MDA stopped, the pre-TAS and TAS passed (the share of "
                 "those held in the year), resurgence after stopping",
    "antigen": "Antigen prevalence at the TAS ages and at all ages",
    "grid": "Probability of elimination across the scenarios of the sweep (scenarios.csv)",
    "sensitivity": "Sensitivity to the draws' parameter sets: partial rank correlation of each "
                   "varied parameter with mf prevalence staying below 1 % (sensitivity.csv)",
}

CSS = """
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 2em auto; max-width: 70em;
       padding: 0 1em; color: #111; line-height: 1.4; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; } h2 { font-size: 1.2em; margin-top: 2em;
  border-bottom: 1px solid #bbb; } h3 { font-size: 1.05em; margin-top: 1.4em; }
.meta { color: #444; margin-top: 0; }
table { border-collapse: collapse; margin: 0.6em 0; font-size: 0.88em; }
th, td { padding: 0.2em 0.7em; border-bottom: 1px solid #ddd; text-align: right; }
td { white-space: nowrap; } td.w { white-space: normal; min-width: 10em; }
th { background: #f2f2f2; font-weight: 600; } td.l, th.l { text-align: left; }
figure { margin: 1.2em 0; } figcaption { color: #333; font-size: 0.9em; }
figure svg { max-width: 100%; height: auto; }
pre { background: #f7f7f7; padding: 0.6em; overflow-x: auto; font-size: 0.8em; }
details { margin: 0.4em 0; } summary { cursor: pointer; }
"""


def _e(value) -> str:
    return html.escape(str(value), quote=True)


def _pct(x) -> str:
    return "" if x is None or (isinstance(x, float) and math.isnan(x)) else f"{100 * x:.2f}"


def _prob(x) -> str:
    return "" if x is None or (isinstance(x, float) and math.isnan(x)) else f"{x:.2f}"


def _year(y) -> str:
    return "never" if y is None or (isinstance(y, float) and math.isnan(y)) else f"{y:.2f} ({survey_label(y)})"


def _month(month: int) -> str:
    return survey_label(month / 12)


def inline_svg(fig, prefix: str) -> str:
    """A figure as an <svg> element for an HTML page: without its XML
    prolog, and with every id prefixed (and made unique), so that several
    figures on one page do not share ids."""
    buf = io.StringIO()
    with matplotlib.rc_context(RC):
        fig.savefig(buf, format="svg", metadata={"Date": None})
    text = buf.getvalue()
    text = text[text.index("<svg"):]
    seen: dict[str, int] = {}

    def rename(match):
        name = match.group(1)
        seen[name] = seen.get(name, 0) + 1
        suffix = "" if seen[name] == 1 else f"-{seen[name]}"
        return f'id="{prefix}{name}{suffix}"'

    text = re.sub(r'id="([^"]*)"', rename, text)
    text = re.sub(r'href="#([^"]*)"', lambda m: f'href="#{prefix}{m.group(1)}"', text)
    text = re.sub(r"url\(#([^)]*)\)", lambda m: f"url(#{prefix}{m.group(1)})", text)
    return text


def _table(header: list[str], rows: list[list[str]], left: int = 1, wrap=()) -> str:
    """A table; its first `left` columns aligned left, the columns `wrap`
    (in the body) allowed to break their text over lines."""
    def cells(tag, values):
        def cls(i):
            names = (["l"] if i < left else []) + (["w"] if tag == "td" and i in wrap else [])
            if not names:
                return ""
            return f" class={names[0]}" if len(names) == 1 else f' class="{" ".join(names)}"'

        return "".join(f"<{tag}{cls(i)}>{v}</{tag}>" for i, v in enumerate(values))

    body = "".join(f"<tr>{cells('td', r)}</tr>" for r in rows)
    return f"<table><thead><tr>{cells('th', header)}</tr></thead><tbody>{body}</tbody></table>"


def _summary_section(source, scenario: str) -> str:
    parts = []
    if source.kind == "ensemble":
        firsts = first_years(source, scenario)
        parts.append("<p>The first survey from which at least this share of the draws has an mf "
                     "prevalence below 1 % and keeps it to the end:</p>")
        parts.append(_table(
            ["share of draws", "first survey"],
            [[f"{x} %", _e(_year(firsts.get(f"first_year_{x}pct_below_1pct")))] for x in (50, 90, 95)],
        ))
        mf = series(source, scenario, "mf_prevalence")
        worms = series(source, scenario, "worm_prevalence")
        examined = series(source, scenario, "examined")
        probs = probabilities(source, scenario)
        rows = []
        for year in mf.index:
            m = mf.loc[year]
            p = probs.loc[year] if year in probs.index else {}
            rows.append([
                f"{year:.2f}", f"{examined.loc[year, 'p50']:g}",
                _pct(m["p50"]), f"{_pct(m['p25'])}–{_pct(m['p75'])}", f"{_pct(m['p2.5'])}–{_pct(m['p97.5'])}",
                _pct(worms.loc[year, "p50"]),
                _prob(p.get("mf prevalence below 1 %")), _prob(p.get("mf prevalence below 1 % from then on")),
                _prob(p.get("no positive smear")), _prob(p.get("no mature worms")),
            ])
        parts.append(_table(
            ["survey", "examined (median)", "mf prevalence % (median)", "50 % of draws",
             "95 % of draws", "with worms % (median)", "P(mf &lt; 1 %)", "P(stays &lt; 1 %)",
             "P(no positive smear)", "P(no mature worms)"],
            rows,
        ))
    else:
        mf = series(source, scenario, "mf_prevalence")
        worms = series(source, scenario, "worm_prevalence")
        examined = series(source, scenario, "examined")
        rows = [[f"{y:.2f}", f"{examined.loc[y, 'value']:g}", _pct(mf.loc[y, "value"]),
                 _pct(worms.loc[y, "value"])] for y in mf.index]
        parts.append(_table(["survey", "examined", "mf prevalence %", "with worms %"], rows))
    return "\n".join(parts)


def _settings_section(source, scenario: str) -> str:
    s = source.schedules.get(scenario)
    if s is None:
        return "<p>The run-control file of this scenario was not found: no settings to show.</p>"
    items = [
        ("run-control file", os.path.basename(s.path)),
        ("parameter file", s.parameter_file),
        ("drug file", s.drug_file),
        ("simulated", f"January {s.start_year} to January {s.end_year}"),
        ("initial population", f"{s.initial_size} persons"),
    ]
    if s.survey_months:
        first, last = s.survey_months[0], s.survey_months[-1]
        items.append(("surveys", f"{len(s.survey_months)}, {_month(first)} to {_month(last)}; "
                                 f"examined: {COHORT.get(s.cohort_mode, f'cohort mode {s.cohort_mode}')}"))
    else:
        items.append(("surveys", "none"))
    rounds = getattr(source, "rounds", {}).get(scenario)
    items.append(("treatment rounds", _rounds_summary(s, rounds, source.n_draws) + (
        f"; {COMPLIANCE.get(s.compliance_mode, f'compliance mode {s.compliance_mode}')}" if s.rounds else "")))
    out = [_table(["setting", "value"], [[_e(k), _e(v)] for k, v in items], left=2)]
    if s.rounds:
        held = rounds.by_number() if rounds is not None else None
        names = _drug_names(s)
        every = " (mean over the draws that gave it)" if source.n_draws > 1 else ""
        out.append(f"<p>Coverage of the eligible: the share of the persons of the round's ages "
                   f"that it is to treat, as planned. Coverage of all: the share of the whole "
                   f"population it treated{every}.</p>")
        out.append(_table(
            ["round", "month", "drug", "ages treated", "who", "outcome",
             "coverage of the eligible", "coverage of all"],
            [[str(i + 1), _e(_month(r.month)), _e(_drug_label(names, r.drug)),
              _e(_ages_text(s.round_ages(i + 1))),
              "mf-positive at the latest survey" if r.selective else "all of the ages",
              _e(_round_status(held, s, i + 1)) if held is not None else "",
              f"{100 * r.coverage:g} %", _coverage_of_all(held, i + 1)]
             for i, r in enumerate(s.rounds)], left=6, wrap=(2, 5)))
    if s.vector_control:
        out.append(_table(
            ["vector control", "from", "to", "transmission reduced by"],
            [[str(i + 1), _e(_month(v.start)), _e(_month(v.end)), f"{v.percentage:g} %"]
             for i, v in enumerate(s.vector_control)], left=1))
    for path in getattr(source, "inputs", {}).get(scenario, []):
        try:
            text = Path(path).read_text(encoding="latin-1")
        except OSError:
            continue
        out.append(f"<details><summary>input file {_e(Path(path).name)}</summary><pre>{_e(text)}</pre></details>")
    return "\n".join(out)


def _drug_names(s) -> list[str]:
    """The drug names of the schedule's drug file, looked for next to its
    run-control file; none when it is not found."""
    path = Path(s.path).parent / s.drug_file
    try:
        return read_drug_names(path) if path.is_file() else []
    except OSError:
        return []


def _drug_label(names: list[str], drug: int) -> str:
    """"DEC + albendazole (DA) (1)": a drug's name with its number."""
    return f"{names[drug - 1]} ({drug})" if 1 <= drug <= len(names) else f"drug {drug}"


def _ages_text(ages: tuple[int, int | None]) -> str:
    low, high = ages
    if high is None:
        return "every age" if low <= 0 else f"{low} and over"
    return f"{low}–{high}"


def _coverage_of_all(held: dict | None, number: int) -> str:
    r = held.get(number) if held is not None else None
    return "" if r is None or r.coverage_of_all is None else f"{100 * r.coverage_of_all:.1f} %"


def _programme_section(source, scenario: str) -> str:
    """The programme of a scenario by survey year (MDA stopped, restarted,
    resurgence, antigen prevalence) and its pre-TAS and TAS."""
    programme = source.programme.get(scenario)
    if programme is None:
        return ""
    ensemble = source.kind == "ensemble"
    parts = []
    p = stop_probabilities(source, scenario)
    start, end = tas_ages(source.schedules.get(scenario))
    at_tas = antigen_series(source, scenario, (start, end))
    at_all = antigen_series(source, scenario, (0, None))
    given = series(source, scenario, "rounds_given") if ensemble else None
    flag = _prob if ensemble else (lambda x: "" if x is None or x != x else ("yes" if x else "no"))
    header = ["survey", "MDA stopped", "resurgence after stopping"]
    restarted = "MDA restarted" in p and p["MDA restarted"].max() > 0
    if restarted:
        header.insert(2, "MDA restarted")
    if given is not None and not given.empty:
        header.append("rounds given (median)")
    if not at_tas.empty:
        header += [f"antigen % ages {start}–{end - 1}" + (" (median)" if ensemble else "")]
        if ensemble:
            header.append("95 % of draws")
        header.append("antigen % all ages" + (" (median)" if ensemble else ""))
    rows = []
    for year in p.index:
        row = [f"{year:.2f}", flag(p.loc[year].get("MDA stopped")),
               flag(p.loc[year].get("resurgence after stopping"))]
        if restarted:
            row.insert(2, flag(p.loc[year].get("MDA restarted")))
        if given is not None and not given.empty:
            row.append(f"{given.loc[year, 'p50']:g}" if year in given.index else "")
        if not at_tas.empty:
            stat = "p50" if ensemble else "value"
            a = at_tas.loc[year] if year in at_tas.index else None
            row.append(_pct(a[stat]) if a is not None else "")
            if ensemble:
                row.append(f"{_pct(a['p2.5'])}–{_pct(a['p97.5'])}" if a is not None else "")
            b = at_all.loc[year] if year in at_all.index else None
            row.append(_pct(b[stat]) if b is not None else "")
        rows.append(row)
    what = ("the share of the draws in which MDA was stopped at the survey"
            if ensemble else "whether MDA was stopped at the survey")
    parts.append(f"<p>By survey: {what} (a TAS 1 passed before it, and no round given since), "
                 "resurgence after stopping (mf prevalence of 1 % or more at a survey while MDA "
                 "was stopped)" + (", MDA given again after a failed TAS 2 or 3" if restarted
                                   else "") + ", and antigen prevalence of both sexes.</p>")
    parts.append(_table(header, rows))
    t = tas_outcomes(programme)
    if not t.empty:
        if ensemble:
            tas_rows = [[_e(SURVEY_NAMES.get(r.survey, r.survey)), _e(_year(r.year)),
                         f"{r.held} of {programme.draws}", f"{100 * r.pass_rate:.0f} %",
                         f"{r.eligible:g}", f"{r.tested:g}", f"{r.positive:g}", f"{r.cutoff:g}"]
                        for r in t.itertuples()]
            parts.append("<p>Every pre-TAS and TAS, by the month it was held: in how many draws, "
                         "the share of those that passed, and the medians over them.</p>")
            parts.append(_table(["survey", "month", "held in", "passed", "eligible (median)",
                                 "tested (median)", "positive (median)", "cut-off (median)"],
                                tas_rows, left=2))
        else:
            tas_rows = [[_e(SURVEY_NAMES.get(r.survey, r.survey)), _e(_year(r.year)),
                         "passed" if r.passed else "failed", f"{r.eligible:g}", f"{r.tested:g}",
                         f"{r.positive:g}", f"{r.cutoff:g}"] for r in t.itertuples()]
            parts.append(_table(["survey", "month", "outcome", "eligible", "tested", "positive",
                                 "cut-off"], tas_rows, left=3))
    return "\n".join(parts)


def _rounds_summary(s, rounds, n_draws: int) -> str:
    """"20 planned, 5 given": the rounds planned and those given."""
    text = f"{len(s.rounds)} planned"
    if rounds is None or not s.rounds:
        return text
    given = rounds.given()
    every = [r for r in given if r.in_every_draw]
    if len(every) == len(given):
        text += f", {len(given)} given"
        if n_draws > 1:
            text += " in every draw"
    else:
        text += f", {len(every)} given in every draw and {len(given) - len(every)} more in some"
    if rounds.known_from == "schedule" and s.stops_mda:
        text += (" by the schedule; the side files of rounds, which tell the rounds that "
                 "MDA's stop cancelled, were not found")
    return text


def _round_status(held: dict, s, number: int) -> str:
    """What became of planned round `number`: given (in how many draws),
    cancelled, or never held and why (see kestoran.rounds)."""
    r = held.get(number)
    if r is None:
        month = s.rounds[number - 1].month
        if month < 12 * s.start_year:
            return "not held: before the run starts"
        if month > 12 * s.end_year:
            return "not held: after the run ends"
        first = min(n for n in range(1, len(s.rounds) + 1) if n not in held)
        if number == first:
            return f"not held: it does not come after round {number - 1}"
        return f"not held: round {first} holds it up"
    if r.draws == 1:
        return "given" if r.given else "cancelled: MDA had stopped"
    if r.given == r.draws:
        return "given in every draw"
    if r.given == 0:
        return "cancelled in every draw: MDA had stopped"
    return f"given in {r.given} of {r.draws} draws, cancelled in {r.cancelled}"


def _seeds_section(source) -> str:
    seeds = source.seeds
    by = {sc: list(g.seed) for sc, g in seeds.groupby("scenario", sort=False)}
    same = len({tuple(v) for v in by.values()}) == 1
    if same:
        scenarios = ", ".join(_e(s) for s in by)
        rows = [[str(d), str(seed)] for d, seed in enumerate(next(iter(by.values())))]
        head = f"<p>Draw i of every scenario ({scenarios}) ran with the same seed:</p>"
        return head + "<details><summary>the seeds of the draws</summary>" + _table(["draw", "seed"], rows, 0) + "</details>"
    rows = [[_e(r.scenario), str(r.draw), str(r.seed)] for r in seeds.itertuples()]
    return "<details><summary>the seeds of the draws</summary>" + _table(["scenario", "draw", "seed"], rows) + "</details>"


def render_report(source, year: float | None = None) -> str:
    """The page of `source` (a Run or an Ensemble) as HTML text."""
    if source.kind == "ensemble":
        title = f"KESTORAN ensemble {Path(source.path).name}"
        meta = (f"{len(source.scenarios)} scenario(s), {source.n_draws} draws each; made by "
                f"{source.version or 'an unknown program version'}; page by kestoran {__version__}")
    else:
        title = f"KESTORAN run {source.scenario}"
        meta = f"one run, from {Path(source.path).name}; page by kestoran {__version__}"
    figures = make_figures(source, year)
    body = [f"<h1>{_e(title)}</h1>", f'<p class="meta">{_e(meta)}</p>']
    body.append("<h2>Figures</h2>")
    for i, (name, fig) in enumerate(figures.items()):
        caption = FIGURE_CAPTIONS[name]
        body.append(f'<figure id="figure-{name}">{inline_svg(fig, f"f{i}-")}'
                    f"<figcaption>Figure {i + 1}. {_e(caption)}.</figcaption></figure>")
    body.append("<h2>Summary by survey</h2>")
    for scenario in source.scenarios:
        body.append(f"<h3>{_e(scenario)}</h3>")
        body.append(_summary_section(source, scenario))
    programmes = [s for s in source.scenarios if source.programme.get(s) is not None]
    if programmes:
        body.append("<h2>Programme</h2>")
        for scenario in programmes:
            body.append(f"<h3>{_e(scenario)}</h3>")
            body.append(_programme_section(source, scenario))
    body.append("<h2>Scenarios</h2>")
    for scenario in source.scenarios:
        body.append(f"<h3>{_e(scenario)}</h3>")
        body.append(_settings_section(source, scenario))
    if source.kind == "ensemble":
        body.append("<h2>Seeds</h2>")
        body.append(_seeds_section(source))
        sets = read_parameter_sets(source.path)
        if sets is not None:
            body.append("<h2>Parameter sets</h2>")
            rows = [[_e(v) for v in row] for row in sets.astype(str).itertuples(index=False)]
            body.append("<details><summary>the parameter sets of the draws (parameter_sets.csv): "
                        "draw i of every scenario ran with set i</summary>"
                        + _table([_e(c) for c in sets.columns], rows) + "</details>")
        from kestoran.calibration import projection_section

        projected = projection_section(source.path, sets)
        if projected is not None:
            body.append("<h2>Calibration</h2>")
            body.append(projected)
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>{_e(title)}</title>\n<style>{CSS}</style>\n</head>\n<body>\n"
            + "\n".join(body) + "\n</body>\n</html>\n")


def write_report(source, path: str | os.PathLike, year: float | None = None) -> Path:
    """Writes the page; under a temporary name first, so that no half-written
    page is left under the real one."""
    path = Path(path)
    text = render_report(source, year)
    tmp = path.with_name(path.name + ".part")
    tmp.write_text(text, encoding="utf-8")
    os.replace(tmp, path)
    return path
