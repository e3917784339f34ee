#!/usr/bin/env bash
# A sites run through GNU parallel, on this machine or on many:
#   parallel_sites.sh DIR kesmodel-options...
#   parallel_sites.sh sites.sites --sites sites.csv --scenarios scenarios.csv \
#       --prior priors.txt --draws 200
# kesmodel prepares DIR (every site's files, tasks.txt: one self-contained
# command line per site), GNU parallel runs the lines one at a time, each on
# every core of the machine, and `kesreport --sites DIR` gathers the tables.
# PARALLEL_ARGS adds options to parallel: "--sshloginfile hosts" runs a site
# on each host listed there at a time (each must see the same paths, as on a
# shared file system). KESMODEL and KESREPORT name the programs when they are
# not on PATH. The exit status is 1 when a site failed; the tables hold the
# others, and status.csv says which and why.
set -euo pipefail
kesmodel=${KESMODEL:-kesmodel}
kesreport=${KESREPORT:-kesreport}
[ $# -ge 2 ] || { echo "usage: parallel_sites.sh DIR kesmodel-options..." >&2; exit 2; }
dir=$1
shift
read -ra extra <<< "${PARALLEL_ARGS:-}"

"$kesmodel" "$@" --out "$dir" --task-list --quiet
status=0
# A site that fails makes parallel end with a non-zero status; the others run on.
parallel --will-cite --jobs 1 "${extra[@]}" < "$dir/tasks.txt" || status=1
"$kesreport" --sites "$dir" || status=1
exit $status
