"""The package installs without a package index and works from where it was
installed."""

import re
import shutil
import subprocess

from conftest import HERE


def test_installs_without_an_index(tmp_path):
    # As the README says: a virtual environment that sees Debian's packages,
    # and pip without build isolation, so that no package index is needed.
    source = tmp_path / "source"
    # Not what an earlier install left in the source tree (build/, *.egg-info).
    shutil.copytree(HERE.parent, source,
                    ignore=shutil.ignore_patterns("__pycache__", "tests", "build", "*.egg-info"))
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, capture_output=True)
    subprocess.run(
        [str(venv / "bin" / "pip"), "install", "--no-build-isolation", "--no-index", "--quiet", str(source)],
        check=True, capture_output=True, text=True,
    )
    out = subprocess.run(
        [str(venv / "bin" / "python"), "-c", "import kestoran; print(kestoran.__file__)"],
        cwd=tmp_path, check=True, capture_output=True, text=True,
    ).stdout
    assert out.startswith(str(venv))
    version = subprocess.run([str(venv / "bin" / "kestoran"), "--version"], check=True,
                             capture_output=True, text=True).stdout
    assert version.strip() == f"kestoran {__import__('kestoran').__version__}"


def test_version_is_the_programs():
    # The package and the programs are released together under one version,
    # the project's VERSION in the top CMakeLists.txt.
    cmake = (HERE.parent.parent / "CMakeLists.txt").read_text()
    found = re.search(r"^project\(kestoran VERSION ([0-9.]+)", cmake, re.MULTILINE)
    assert found and found.group(1) == __import__("kestoran").__version__
