"""The package installs without a package index and works from where it was
installed."""

import shutil
import subprocess
import sys

from conftest import HERE


def test_installs_without_an_index(tmp_path):
    source = tmp_path / "source"
    shutil.copytree(HERE.parent, source, ignore=shutil.ignore_patterns("__pycache__", "tests"))
    target = tmp_path / "site"
    subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps", "--no-index",
         "--quiet", "--target", str(target), str(source)],
        check=True, capture_output=True, text=True,
    )
    out = subprocess.run(
        [sys.executable, "-c", "import kestoran; print(kestoran.__file__, kestoran.__version__)"],
        cwd=tmp_path, env={"PYTHONPATH": str(target)}, check=True, capture_output=True, text=True,
    ).stdout.split()
    assert out[0].startswith(str(target))
    assert out[1] == __import__("kestoran").__version__
    assert (target / "bin" / "kestoran").exists()


def test_version_is_the_programs():
    # The package and the programs are released together under one version.
    header = (HERE.parent.parent / "common" / "version.h").read_text()
    assert f'kVersion = "{__import__("kestoran").__version__}"' in header
