#!/usr/bin/env bash
# A sites run on a Slurm cluster: a task a site, each on the cores of one
# node, then a job that gathers the tables.
#   slurm_sites.sh DIR kesmodel-options...
#   slurm_sites.sh /shared/runs/sites.sites --sites sites.csv \
#       --scenarios scenarios.csv --prior priors.txt --draws 200
# kesmodel prepares DIR (every site's files, tasks.txt: one self-contained
# command line per site); one job array runs line i of tasks.txt as its task
# i (split into arrays of at most the cluster's MaxArraySize - 1 tasks, as
# `scontrol show config` gives it), each task with CPUS_PER_TASK cores (the
# CPUs of the partition's smallest node unless set), which the site's workers
# take (SLURM_CPUS_PER_TASK); when every task has ended, failed or not,
# `kesreport --sites DIR` writes the tables of the sites that are done and
# status.csv says which failed and why. The logs go to DIR/slurm-logs/. Run it
# where the nodes see the same paths (a shared file system). KESMODEL and
# KESREPORT name the programs when they are not on PATH; SBATCH_ARGS adds
# options to every submission (e.g. "--partition=long --time=4:00:00").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kesmodel=${KESMODEL:-kesmodel}
kesreport=${KESREPORT:-kesreport}
[ $# -ge 2 ] || { echo "usage: slurm_sites.sh DIR kesmodel-options..." >&2; exit 2; }
dir=$1
shift
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
read -ra extra <<< "${SBATCH_ARGS:-}"
# shellcheck source-path=SCRIPTDIR source=slurm_submit.sh
. "$here/slurm_submit.sh"

"$kesmodel" "$@" --out "$dir" --task-list --quiet
cpus=${CPUS_PER_TASK:-$(sinfo -h -o %c | sort -n | head -1)}
submit_task_arrays "$dir" "$cpus" site
tables=$(submit_after_arrays "$dir" afterany sites-tables "$(quote "$kesreport") --sites $(quote "$dir")")
echo "job arrays ${arrays[*]} run the $n sites; job $tables then writes the tables in $dir (logs in $dir/slurm-logs)"
