#!/usr/bin/env bash
# An ensemble on a Slurm cluster: R draws of each run as one job array, then a
# job that waits for the whole array and writes the ensemble's tables.
#   slurm_ensemble.sh DIR R run [run ...]
# kesmodel prepares DIR (seeds.csv, the copies of the inputs, tasks.txt, one
# self-contained command line per draw); the array runs line i of tasks.txt
# as its task i; when every task has ended well, `kesreport --ensemble DIR`
# writes the tables (summary.csv and ntdmc.csv.gz, or those of --tables LIST
# given among the options). Run it where the cluster's
# nodes see the same paths (a shared file system). KESMODEL and KESREPORT
# name the programs when they are not on PATH; SBATCH_ARGS adds options to
# both submissions (e.g. "--partition=short --time=1:00:00"). Slurm refuses
# arrays longer than its MaxArraySize (1001 tasks unless configured).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kesmodel=${KESMODEL:-kesmodel}
kesreport=${KESREPORT:-kesreport}
[ $# -ge 3 ] || { echo "usage: slurm_ensemble.sh DIR R run [run ...]" >&2; exit 2; }
dir=$1
draws=$2
shift 2
quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
read -ra extra <<< "${SBATCH_ARGS:-}"

"$kesmodel" --draws "$draws" --out "$dir" --task-list --quiet "$@"
n=$(wc -l < "$dir/tasks.txt")
array=$(sbatch --parsable "${extra[@]}" --array=1-"$n" --output="$dir/slurm-%A_%a.out" \
            "$here/slurm_array.sh" "$dir/tasks.txt")
array=${array%%;*}
tables=$(sbatch --parsable "${extra[@]}" --job-name=kes-tables --dependency=afterok:"$array" \
             --output="$dir/slurm-%j.out" --wrap "$(quote "$kesreport") --ensemble $(quote "$dir")")
tables=${tables%%;*}
echo "job array $array runs the $n draws; job $tables then writes the tables in $dir"
