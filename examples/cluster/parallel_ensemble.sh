#!/usr/bin/env bash
# An ensemble through GNU parallel, on this machine or on many:
#   parallel_ensemble.sh DIR R run [run ...]
# kesmodel prepares DIR (seeds.csv, the copies of the inputs, tasks.txt, one
# self-contained command line per draw), GNU parallel runs the lines, and
# `kesreport --ensemble DIR` writes the tables (summary.csv and ntdmc.csv.gz,
# or those of --tables LIST given among the options).
# PARALLEL_ARGS adds options to parallel: "--jobs 8", or
# "--sshloginfile hosts" to spread the draws over the hosts listed there
# (each must see the same paths, as on a shared file system). KESMODEL and
# KESREPORT name the programs when they are not on PATH.
set -euo pipefail
kesmodel=${KESMODEL:-kesmodel}
kesreport=${KESREPORT:-kesreport}
[ $# -ge 3 ] || { echo "usage: parallel_ensemble.sh DIR R run [run ...]" >&2; exit 2; }
dir=$1
draws=$2
shift 2
read -ra extra <<< "${PARALLEL_ARGS:-}"

"$kesmodel" --draws "$draws" --out "$dir" --task-list --quiet "$@"
# A failed draw makes parallel end with a non-zero status, and no table is made.
parallel --will-cite "${extra[@]}" < "$dir/tasks.txt"
"$kesreport" --ensemble "$dir"
