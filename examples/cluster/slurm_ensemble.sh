#!/usr/bin/env bash
# An ensemble on a Slurm cluster: its tasks as job arrays, then a job that
# waits for them all and writes the ensemble's tables.
#   slurm_ensemble.sh DIR R run [run ...]
# kesmodel prepares DIR (seeds.csv, the copies of the inputs, tasks.txt:
# each line a batch of draws that runs about a minute on the cores of a
# task, --draws-per-task K among the options for another size); the arrays
# run line i of tasks.txt as a task, each on CPUS_PER_TASK cores (default
# 1), split into arrays as long as the cluster's MaxArraySize allows; when
# every task has ended well, `kesreport --ensemble DIR` writes the tables
# (summary.csv and ntdmc.csv.gz, or those of --tables LIST given among the
# options). The jobs' logs go to DIR/slurm-logs/. Run it where the
# cluster's nodes see the same paths (a shared file system). KESMODEL and
# KESREPORT name the programs when they are not on PATH; SBATCH_ARGS adds
# options to every submission (e.g. "--partition=short --time=1:00:00").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kesmodel=${KESMODEL:-kesmodel}
kesreport=${KESREPORT:-kesreport}
cpus=${CPUS_PER_TASK:-1}
[ $# -ge 3 ] || { echo "usage: slurm_ensemble.sh DIR R run [run ...]" >&2; exit 2; }
dir=$1
draws=$2
shift 2
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
read -ra extra <<< "${SBATCH_ARGS:-}"
# shellcheck source-path=SCRIPTDIR source=slurm_submit.sh
. "$here/slurm_submit.sh"

# --jobs: the cores of a task, which the batches are sized for.
"$kesmodel" --draws "$draws" --out "$dir" --task-list --quiet --jobs "$cpus" "$@"
submit_task_arrays "$dir" "$cpus" task
tables=$(submit_after_arrays "$dir" afterok tables "$(quote "$kesreport") --ensemble $(quote "$dir")")
echo "job arrays ${arrays[*]} run the $n tasks; job $tables then writes the tables in $dir (logs in $dir/slurm-logs)"
