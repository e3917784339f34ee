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

"$kesmodel" "$@" --out "$dir" --task-list --quiet
n=$(wc -l < "$dir/tasks.txt")
cpus=${CPUS_PER_TASK:-$(sinfo -h -o %c | sort -n | head -1)}
# An array's indices stay below MaxArraySize (1001 unless configured).
max=$(scontrol show config 2>/dev/null | awk '$1 == "MaxArraySize" { print $3 }')
per=$(( ${max:-1001} - 1 ))
logs=$dir/slurm-logs
mkdir -p "$logs"
arrays=()
for (( start = 0; start < n; start += per )); do
    count=$(( n - start < per ? n - start : per ))
    job=$(sbatch --parsable "${extra[@]}" --job-name=kes-site --cpus-per-task="$cpus" \
              --array=1-"$count" --export=ALL,KES_TASK_OFFSET="$start" \
              --output="$logs/site-%A_%a.out" "$here/slurm_array.sh" "$dir/tasks.txt")
    arrays+=("${job%%;*}")
done
after=$(IFS=:; echo "${arrays[*]}")
tables=$(sbatch --parsable "${extra[@]}" --job-name=kes-sites-tables --dependency=afterany:"$after" \
             --output="$logs/tables-%j.out" \
             --wrap "$(quote "$kesreport") --sites $(quote "$dir")")
tables=${tables%%;*}
echo "job arrays ${arrays[*]} run the $n sites; job $tables then writes the tables in $dir (logs in $logs)"
