"""What the figures draw, checked against the tables they are made from, and
whether they can be read: titles, labels, a legend, no text over text, series
that stay apart in grey print."""

import itertools
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import numpy as np
import pytest
from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.colors import to_rgb
from matplotlib.text import Text

from conftest import HERE
from kestoran import read_kof
from kestoran.plots import age_profile_figure, elimination_figure, prevalence_figure
from kestoran.results import load, load_run, read_ensemble


def artists(fig, gid):
    return fig.findobj(lambda a: a.get_gid() == gid)


def one(fig, gid):
    found = artists(fig, gid)
    assert len(found) == 1, f"{gid}: {len(found)} artists"
    return found[0]


def stat(summary, scenario, measure, statistic, sex="both"):
    """{year: value} of the all-ages rows of the summary."""
    rows = summary[(summary.scenario == scenario) & (summary.measure == measure)
                   & (summary.statistic == statistic) & (summary.sex == sex)
                   & summary.age_end.isna() & summary.year.notna()]
    return dict(zip(rows.year, rows.value))


def assert_band(band, lower, upper):
    """A filled band spans exactly lower..upper ({x: y}) at every x."""
    points = np.concatenate([p.vertices for p in band.get_paths()])
    assert sorted(lower) == sorted(upper)
    for x in lower:
        ys = points[np.isclose(points[:, 0], x, rtol=0, atol=1e-9), 1]
        assert ys.size, f"no band at {x}"
        assert np.isclose(ys.min(), lower[x], rtol=1e-12, atol=1e-12)
        assert np.isclose(ys.max(), upper[x], rtol=1e-12, atol=1e-12)


def assert_line(line, expect):
    x, y = line.get_data()
    assert list(x) == sorted(expect)
    assert np.allclose(y, [expect[k] for k in sorted(expect)], rtol=1e-12, atol=0)


def scaled(d, k=100.0):
    return {x: k * v for x, v in d.items()}


@pytest.fixture(scope="module")
def ens(ensemble_dir):
    return read_ensemble(ensemble_dir)


def test_prevalence_over_time_of_an_ensemble(ens):
    s = ens.summary
    fig = prevalence_figure(ens)
    for scenario in ("test", "test_vc"):
        assert_line(one(fig, f"median:{scenario}"), scaled(stat(s, scenario, "mf_prevalence", "p50")))
        assert_band(one(fig, f"band50:{scenario}"), scaled(stat(s, scenario, "mf_prevalence", "p25")),
                    scaled(stat(s, scenario, "mf_prevalence", "p75")))
        assert_band(one(fig, f"band95:{scenario}"), scaled(stat(s, scenario, "mf_prevalence", "p2.5")),
                    scaled(stat(s, scenario, "mf_prevalence", "p97.5")))
        # Three annual rounds from October 2000.
        rounds = sorted(line.get_xdata()[0] for line in artists(fig, f"round:{scenario}"))
        assert rounds == [2000 + 9 / 12, 2001 + 9 / 12, 2002 + 9 / 12]
    for line in artists(fig, "threshold"):
        assert list(line.get_ydata()) == [1, 1]
    assert not artists(fig, "vector_control:test")
    # Vector control from October 2000 to September 2005, both months included.
    span = one(fig, "vector_control:test_vc").get_path().vertices
    assert (span[:, 0].min(), span[:, 0].max()) == (2000 + 9 / 12, 2005 + 9 / 12)


def test_probability_of_elimination_by_year(ens):
    s = ens.summary
    fig = elimination_figure(ens)
    for scenario in ("test", "test_vc"):
        assert_line(one(fig, f"prob:mf prevalence below 1 %:{scenario}"),
                    stat(s, scenario, "mf_prevalence", "prob_below_1pct"))
        assert_line(one(fig, f"prob:no mature worms:{scenario}"), stat(s, scenario, "with_worms", "prob_zero"))
    assert any(0 < v < 1 for v in stat(s, "test", "mf_prevalence", "prob_below_1pct").values())


@pytest.mark.parametrize("year,title", [(None, "July 1999"), (2008.5, "July 2008")])
def test_age_profile_by_sex(ens, year, title):
    s = ens.summary
    fig = age_profile_figure(ens, year)
    assert title in fig._suptitle.get_text()
    at = 1999.5 if year is None else year
    for scenario, measure, sex in itertools.product(("test", "test_vc"), ("mf_prevalence", "worm_prevalence"),
                                                    ("male", "female")):
        rows = s[(s.scenario == scenario) & (s.measure == measure) & (s.sex == sex) & (s.year == at)
                 & s.age_end.notna()]
        by = {st: rows[rows.statistic == st].sort_values("age_start").value.to_numpy() * 100
              for st in ("p2.5", "p25", "p50", "p75", "p97.5")}
        assert len(by["p50"]) == 6
        line = one(fig, f"median:{measure}:{sex}:{scenario}")
        assert np.allclose(line.get_ydata(), by["p50"], rtol=1e-12, atol=0)
        for gid, lo, hi in (("range95", "p2.5", "p97.5"), ("range50", "p25", "p75")):
            segments = one(fig, f"{gid}:{measure}:{sex}:{scenario}").get_segments()
            assert np.allclose([seg[0][1] for seg in segments], by[lo], rtol=1e-12, atol=0)
            assert np.allclose([seg[1][1] for seg in segments], by[hi], rtol=1e-12, atol=0)
    labels = [t.get_text() for t in fig.axes[-1].get_xticklabels()]
    assert labels == ["0–4", "5–14", "15–19", "20–39", "40–59", "60–89"]


def test_single_run_has_the_same_curves_without_bands(run_kof):
    kof, _ = run_kof
    run = load_run(kof)
    table = read_kof(kof)
    whole = table[(table.sex == "both") & table.age_end.isna()]
    value = {m: dict(zip(g.year, g.value)) for m, g in whole.groupby("measure")}
    figs = [prevalence_figure(run), elimination_figure(run), age_profile_figure(run, 2010.5)]
    assert not any(artists(f, g) for f in figs for g in ("band50:mda_vc", "band95:mda_vc"))
    assert_line(one(figs[0], "value:mda_vc"), scaled(value["mf_prevalence"]))
    assert len(artists(figs[0], "round:mda_vc")) == 5
    below = {y: float(100 * value["mf_positive"][y] < value["examined"][y]) for y in value["examined"]}
    assert set(below.values()) == {0.0, 1.0}
    assert_line(one(figs[1], "prob:mf prevalence below 1 %:mda_vc"), below)
    assert_line(one(figs[1], "prob:no mature worms:mda_vc"),
                {y: float(value["with_worms"][y] == 0) for y in value["with_worms"]})
    women = table[(table.sex == "female") & (table.year == 2010.5) & table.age_end.notna()
                  & (table.measure == "worm_prevalence")]
    assert np.allclose(one(figs[2], "value:worm_prevalence:female:mda_vc").get_ydata(), 100 * women.value)


def lightness(colour):
    r, g, b = to_rgb(colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def drawn_texts(fig):
    """The texts that a reader sees, with their boxes in pixels."""
    canvas = FigureCanvasAgg(fig)
    canvas.draw()
    renderer = canvas.get_renderer()
    texts = [fig._suptitle] if fig._suptitle else []
    for ax in fig.axes:
        texts += [ax.title, ax._left_title, ax.xaxis.label, ax.yaxis.label]
        for axis, (lo, hi) in ((ax.xaxis, ax.get_xlim()), (ax.yaxis, ax.get_ylim())):
            lo, hi = min(lo, hi), max(lo, hi)
            texts += [t.label1 for t in axis.get_major_ticks()
                      if lo - 1e-9 * (hi - lo) <= t.get_loc() <= hi + 1e-9 * (hi - lo)]
        legend = ax.get_legend()
        if legend:
            texts += legend.get_texts() + [legend.get_title()]
    texts = [t for t in texts if isinstance(t, Text) and t.get_visible() and t.get_text().strip()]
    return [(t, t.get_window_extent(renderer)) for t in texts]


FIGURES = {
    "mf_prevalence": prevalence_figure,
    "elimination": elimination_figure,
    "age_profile": age_profile_figure,
}


@pytest.mark.parametrize("kind", ["ensemble", "run"])
@pytest.mark.parametrize("name", list(FIGURES))
def test_figures_are_readable(ens, run_kof, kind, name):
    source = ens if kind == "ensemble" else load_run(run_kof[0])
    fig = FIGURES[name](source)
    boxes = drawn_texts(fig)
    assert fig._suptitle is not None and fig._suptitle.get_text()
    for ax in fig.axes:
        assert ax.get_title(loc="left"), "a panel without a title"
        for labels, label in ((ax.get_xticklabels(), ax.get_xlabel()), (ax.get_yticklabels(), ax.get_ylabel())):
            if any(t.get_visible() and t.get_text() for t in labels):
                assert label, "an axis with numbers and no label"
    assert any(ax.get_legend() for ax in fig.axes), "no legend"
    units = " ".join(ax.get_ylabel() + " " + ax.get_xlabel() for ax in fig.axes)
    assert "year" in units and ("(%)" in units or "probability" in units or "(1)" in units)
    whole = fig.bbox
    for t, b in boxes:
        assert whole.x0 - 1 <= b.x0 and b.x1 <= whole.x1 + 1 and whole.y0 - 1 <= b.y0 and b.y1 <= whole.y1 + 1, \
            f"{t.get_text()!r} runs off the figure"
    for (t1, b1), (t2, b2) in itertools.combinations(boxes, 2):
        overlap = min(b1.x1, b2.x1) - max(b1.x0, b2.x0) > 1 and min(b1.y1, b2.y1) - max(b1.y0, b2.y0) > 1
        assert not overlap, f"{t1.get_text()!r} overlaps {t2.get_text()!r}"
    # Series that are told apart by colour are told apart in grey too, and by their line style.
    lines = [a for a in fig.findobj(lambda a: (a.get_gid() or "").startswith(("median:", "value:", "prob:")))]
    groups = {}
    for line in lines:
        parts = line.get_gid().split(":")
        groups.setdefault(tuple(parts[:-1]) if name == "elimination" else tuple(parts[1:-1]), []).append(line)
    for group in groups.values():
        for a, b in itertools.combinations(group, 2):
            if to_rgb(a.get_color()) != to_rgb(b.get_color()):
                assert abs(lightness(a.get_color()) - lightness(b.get_color())) > 0.15
                assert a.get_linestyle() != b.get_linestyle() and a.get_marker() != b.get_marker()


def kestoran(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "kestoran", *map(str, args)], cwd=cwd,
                          env={"PYTHONPATH": str(HERE.parent), "PATH": "/usr/bin:/bin"},
                          capture_output=True, text=True)


def test_plot_command_writes_png_and_svg(ensemble_dir, run_kof, tmp_path):
    for source, out in ((ensemble_dir, tmp_path / "ens"), (run_kof[0], tmp_path / "run")):
        done = kestoran("plot", source, "-o", out)
        assert done.returncode == 0, done.stderr
        names = sorted(p.name for p in out.iterdir())
        assert names == sorted(f"{n}.{f}" for n in FIGURES for f in ("png", "svg"))
        assert sorted(done.stdout.split()) == sorted(str(out / n) for n in names)
        for n in FIGURES:
            assert (out / f"{n}.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
            assert ET.parse(out / f"{n}.svg").getroot().tag == "{http://www.w3.org/2000/svg}svg"
    # The same figure gives the same SVG bytes.
    again = tmp_path / "again"
    assert kestoran("plot", run_kof[0], "-o", again, "--format", "svg").returncode == 0
    assert (again / "mf_prevalence.svg").read_bytes() == (tmp_path / "run" / "mf_prevalence.svg").read_bytes()


def test_plot_command_refuses_what_it_cannot_show(ensemble_dir, run_kof, tmp_path):
    cut = tmp_path / "cut.kof"
    cut.write_bytes(run_kof[0].read_bytes()[:-10])
    bare = tmp_path / "bare"
    bare.mkdir()
    (bare / "seeds.csv").write_text("scenario,draw,seed\nx,0,1\n")
    garbled = tmp_path / "garbled"
    shutil.copytree(bare, garbled)
    (garbled / "summary.csv").write_text("scenario,year,value\nx,y,z\n")
    header_only = tmp_path / "empty.kof"
    header_only.write_bytes(run_kof[0].read_bytes()[: 12 + 8 * 9 + 4 * 8])
    cases = [
        ([tmp_path / "none.kof"], "none.kof"),
        ([cut], f"{cut}: the file ends inside survey record 41 "),
        ([tmp_path], "not an ensemble folder"),
        ([bare], "build them with: kesreport --ensemble"),
        ([garbled], f"{garbled / 'summary.csv'}: not a summary table"),
        ([header_only], "empty.kof: holds no survey"),
        ([ensemble_dir, "--survey", "2001"], "no survey in 2001.00 (surveys: 1990.50, 1993.50"),
    ]
    for args, message in cases:
        done = kestoran("plot", *args, "-o", tmp_path / "out")
        assert done.returncode == 1, args
        assert message in done.stderr, done.stderr
        assert not (tmp_path / "out").exists()


def test_plot_command_finds_the_run_and_its_rounds(ensemble_dir, run_kof, tmp_path):
    kof, kif = run_kof
    # A run's name as kesreport takes it, with its run-control file beside it.
    done = kestoran("plot", "mda_vc", "-o", tmp_path / "a", "--format", "svg", cwd=kof.parent)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    # Elsewhere, the rounds need --kif; without it the figures say nothing of them.
    lone = tmp_path / "trial.kof"
    shutil.copy(kof, lone)
    done = kestoran("plot", lone, "-o", tmp_path / "b", "--format", "svg")
    assert done.returncode == 0 and "no run-control file trial.kif beside" in done.stderr
    assert load(lone).schedule is None and len(load(lone, kif).schedule.rounds) == 5
    done = kestoran("plot", ensemble_dir, "--kif", kif, "-o", tmp_path / "c")
    assert done.returncode == 1 and "--kif is for a single run" in done.stderr
