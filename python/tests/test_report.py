"""The report page: what it holds, that it needs nothing outside itself, and
that a real browser opens it without errors and shows its figures."""

import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest
from matplotlib.image import imread

from conftest import HERE
from kestoran.report import write_report
from kestoran.results import load_run, read_ensemble


@pytest.fixture(scope="module")
def page(ensemble_dir, tmp_path_factory):
    """The page of a copy of the test ensemble whose input file carries markup."""
    folder = tmp_path_factory.mktemp("page") / "test.ensemble"
    shutil.copytree(ensemble_dir, folder)
    kif = folder / "test_vc" / "input" / "test_vc.kif"
    kif.write_text("/ note: <script>alert('x')</script> & more\n" + kif.read_text())
    return write_report(read_ensemble(folder), folder.parent / "page.html"), folder


def test_page_holds_the_results_and_needs_nothing_outside_it(page):
    path, folder = page
    text = path.read_text()
    assert text.count("<svg") == 3 and text.count("</svg>") == 3
    # Nothing is loaded: no script, no external reference, no id twice.
    assert "<script" not in text and "&lt;script&gt;alert(&#x27;x&#x27;)&lt;/script&gt; &amp; more" in text
    assert not re.findall(r'(?:src|href)="(?!#)', text)
    ids = re.findall(r'\sid="([^"]*)"', text)
    assert len(ids) == len(set(ids))
    hrefs = set(re.findall(r'href="#([^"]*)"', text)) | set(re.findall(r"url\(#([^)]*)\)", text))
    assert hrefs <= set(ids)
    # The program version, the seeds, the rounds and the elimination years.
    ens = read_ensemble(folder)
    assert "made by kesmodel 1.1.0" in text
    text = re.sub(r"<td [^>]*>", "<td>", text)
    for seed in ens.seeds.seed:
        assert f"<td>{seed}</td>" in text
    # The rounds: the drug by its name, the ages (no limit), those of the ages treated.
    assert text.count("<td>1</td><td>October 2000</td><td>DEC + albendazole (1)</td>"
                      "<td>every age</td><td>all of the ages</td>") == 2
    assert "<td>70 %</td><td></td></tr>" in text  # no side file: coverage of all unknown
    assert "<td>October 2000</td><td>September 2005</td><td>50 %</td>" in text
    s = ens.summary
    for scenario in ens.scenarios:
        first = s[(s.scenario == scenario) & (s.statistic == "first_year_50pct_below_1pct")].value.iloc[0]
        assert f"<td>{first:.2f} (" in text
        at = s[(s.scenario == scenario) & (s.year == 2005.5) & (s.sex == "both") & s.age_end.isna()]

        def value(measure, statistic):
            return at[(at.measure == measure) & (at.statistic == statistic)].value.iloc[0]

        row = (f"<td>2005.50</td><td>{value('examined', 'p50'):g}</td>"
               f"<td>{100 * value('mf_prevalence', 'p50'):.2f}</td>"
               f"<td>{100 * value('mf_prevalence', 'p25'):.2f}–{100 * value('mf_prevalence', 'p75'):.2f}</td>")
        assert row in text


def chromium(tmp_path, *args):
    """Headless Chromium with its log on standard error."""
    exe = shutil.which("chromium")
    if exe is None:
        if os.environ.get("CI"):
            pytest.fail("chromium is not installed")
        pytest.skip("chromium is not installed")
    cmd = [exe, "--headless", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
           "--disable-extensions", f"--user-data-dir={tmp_path / 'profile'}",
           "--enable-logging=stderr", "--v=0", "--window-size=1280,2000", *args]
    if os.geteuid() == 0:
        cmd.insert(2, "--no-sandbox")
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120, cwd=tmp_path)


def page_errors(log):
    return [line for line in log.splitlines()
            if ":CONSOLE" in line or "Uncaught" in line or "Failed to load" in line]


def open_in_browser(tmp_path, page_path):
    url = page_path.resolve().as_uri()
    shot = tmp_path / "page.png"
    shown = chromium(tmp_path, f"--screenshot={shot}", url)
    dom = chromium(tmp_path, "--dump-dom", url)
    assert shown.returncode == 0 and dom.returncode == 0, shown.stderr + dom.stderr
    return shot, dom.stdout, page_errors(shown.stderr) + page_errors(dom.stderr)


def test_the_browser_check_sees_script_errors(tmp_path):
    bad = tmp_path / "bad.html"
    bad.write_text("<!DOCTYPE html><html><body><script>notDefined();</script></body></html>")
    _, _, errors = open_in_browser(tmp_path, bad)
    assert any("Uncaught ReferenceError" in e for e in errors)


def test_a_browser_opens_the_page_and_shows_its_figures(page, tmp_path):
    path, _ = page
    shot, dom, errors = open_in_browser(tmp_path, path)
    assert errors == []
    # The figures are in the page the browser built, with their drawing in them.
    figures = re.findall(r'<figure id="figure-([a-z_]+)">(.*?)</figure>', dom, re.S)
    assert [name for name, _ in figures] == ["mf_prevalence", "elimination", "age_profile"]
    for _, body in figures:
        assert body.count("<svg") == 1 and body.count("<path") > 50
    # And on the screen: the first figure's two scenario colours.
    pixels = imread(shot)[..., :3]
    assert pixels.shape[:2] == (2000, 1280)
    for colour in ((0x0B, 0x3D, 0x91), (0xE6, 0x9F, 0x00)):
        near = np.all(np.abs(pixels * 255 - np.array(colour)) < 12, axis=-1)
        assert near.sum() > 200, f"colour {colour} not on the screen"


def kestoran(*args):
    return subprocess.run([sys.executable, "-m", "kestoran", *map(str, args)],
                          env={"PYTHONPATH": str(HERE.parent), "PATH": "/usr/bin:/bin"},
                          capture_output=True, text=True)


def test_report_command(run_kof, ensemble_dir, tmp_path):
    for source in (ensemble_dir, run_kof[0]):
        out = tmp_path / f"{source.name}.html"
        done = kestoran("report", source, "-o", out)
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == str(out)
        assert out.read_text().count("<svg") == 3
    text = (tmp_path / "mda_vc.kof.html").read_text()
    assert "KESTORAN run mda_vc" in text
    for name in ("mda_vc.kif", "mda_parameters.txt", "mda_drugs.txt"):
        assert f"<summary>input file {name}</summary>" in text
    done = kestoran("report", tmp_path / "missing.kof", "-o", tmp_path / "bad.html")
    assert done.returncode == 1 and "missing.kof" in done.stderr
    assert not list(tmp_path.glob("bad.html*"))
