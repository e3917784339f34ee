#!/usr/bin/env bash
# The installed tree works on its own: `cmake --install` into a scratch
# prefix, then the installed kesmodel and kesreport, found on PATH, run the
# installed test scenario to the golden bytes, and the installed Python
# package is imported by the interpreter it was installed for and reads the
# run's crude output file.
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION PYTHON PYTHON_DIR
# PYTHON_DIR is the package's folder relative to the prefix. Exit status 77
# (a skip for ctest) when that interpreter lacks numpy or pandas; the
# programs are checked first all the same.
set -euo pipefail
src=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
version=$3
python=$4
python_dir=$5

D=$(mktemp -d)
trap 'rm -rf "$D"' EXIT
prefix=$D/prefix
fail() { echo "FAILED: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$D/install.log" || {
    cat "$D/install.log"
    fail "cmake --install"
}
for f in bin/kesmodel bin/kesreport bin/kestoran "$python_dir/kestoran/__init__.py" \
    share/kestoran/examples/test.kif share/kestoran/examples/mda/mda.kif \
    share/kestoran/examples/endemic/baseline.csv share/kestoran/examples/endemic/priors.txt \
    share/doc/kestoran/README.md share/doc/kestoran/CHANGELOG.md share/doc/kestoran/docs/tables.md; do
    [ -e "$prefix/$f" ] || fail "$f is not installed"
done
outputs=$(find "$prefix/share" \( -name '*.kof' -o -name '*.prn' -o -name '*.ensemble' \
    -o -name '*.calibration' \) -print)
[ -z "$outputs" ] || fail "outputs installed among the examples: $outputs"

# Only the prefix's programs on PATH, in a folder of their own away from
# the source tree and the build.
export PATH=$prefix/bin:/usr/bin:/bin
[ "$(command -v kesmodel)" = "$prefix/bin/kesmodel" ] || fail "kesmodel is not the installed one"
[ "$(kesmodel --version)" = "kesmodel $version" ] || fail "kesmodel --version: $(kesmodel --version)"
[ "$(kesreport --version)" = "kesreport $version" ] || fail "kesreport --version: $(kesreport --version)"
cp -r "$prefix/share/kestoran/examples" "$D/run"
cd "$D/run"
kesmodel
kesreport test 0 >/dev/null
for f in test.kof test.prn; do
    cmp "$f" "$src/tests/golden/expected/examples/$f" || fail "$f differs from the golden file"
done
echo "the installed programs reproduce the golden test.kof and test.prn"

"$python" -c "import numpy, pandas" 2>/dev/null ||
    { echo "SKIPPED: $python lacks numpy or pandas (Debian: python3-numpy python3-pandas)"; exit 77; }
# Away from the source tree, with no path to it: the installed package only.
out=$(cd "$D" && PYTHONPATH="$prefix/$python_dir" "$python" -c '
import kestoran
print(kestoran.__file__)
print(kestoran.__version__)
print(len(kestoran.read_kof("run/test.kof")) > 0)
')
expected="$prefix/$python_dir/kestoran/__init__.py
$version
True"
[ "$out" = "$expected" ] || fail "the installed package: $out"
[ "$(cd "$D" && kestoran --version)" = "kestoran $version" ] || fail "kestoran --version"
echo "the installed package is imported from the prefix and reads the run"
