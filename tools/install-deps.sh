#!/usr/bin/env bash
# Installs the Debian packages that KESTORAN needs, those that are missing:
#   tools/install-deps.sh           to build, install and run the programs and
#                                   the Python package
#   tools/install-deps.sh --tests   that, and what ./check.sh needs besides
#                                   (the test libraries, clang and its fuzzer
#                                   runtime, pytest, a browser, GNU parallel,
#                                   Slurm and munge)
# As root, or through sudo. Nothing is fetched when every package is there.
set -euo pipefail

programs=(cmake make g++ libcli11-dev libhwy-dev zlib1g-dev
          python3 python3-numpy python3-pandas python3-matplotlib)
tests=(libgtest-dev libbenchmark-dev clang clang-format libclang-rt-dev
       python3-pytest python3-setuptools python3-pip python3-venv chromium
       parallel slurm-wlm munge)

want=("${programs[@]}")
case "${1:-}" in
"") ;;
--tests) want+=("${tests[@]}") ;;
*)
    echo "usage: tools/install-deps.sh [--tests]" >&2
    exit 2
    ;;
esac

need=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -eq 0 ]; then
    echo "install-deps: every package needed is installed"
    exit 0
fi
echo "install-deps: installing ${need[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps: run it as root (su -c tools/install-deps.sh), or install sudo" >&2
        exit 1
    fi
    as_root=(sudo)
fi
"${as_root[@]}" apt-get update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${need[@]}"
