#!/usr/bin/env bash
# A calibration through GNU parallel, on this machine or on many:
#   parallel_calibration.sh DIR DATA.csv PRIORS.txt run [kesmodel options ...]
# kesmodel prepares DIR (the copies of the input, the data and the priors,
# round 0's particles and tasks.txt, one command line per batch of them);
# then, round after round, GNU parallel runs the lines and
# `kesmodel --calibrate-next DIR` takes their results in and writes the next
# round's tasks.txt, until the calibration is written and tasks.txt is gone.
# The folder is byte for byte that of `kesmodel --calibrate` in one process.
# PARALLEL_ARGS adds options to parallel ("--sshloginfile hosts": the hosts
# must see the same paths); KESMODEL names the program when it is not on PATH.
set -euo pipefail
kesmodel=${KESMODEL:-kesmodel}
[ $# -ge 4 ] || { echo "usage: parallel_calibration.sh DIR DATA.csv PRIORS.txt run [options ...]" >&2; exit 2; }
dir=$1
data=$2
priors=$3
run=$4
shift 4
read -ra extra <<< "${PARALLEL_ARGS:-}"

"$kesmodel" --calibrate "$data" --prior "$priors" --task-list --out "$dir" "$@" "$run"
while [ -e "$dir/tasks.txt" ]; do
    parallel --will-cite "${extra[@]}" < "$dir/tasks.txt"
    "$kesmodel" --calibrate-next "$dir"
done
