#!/usr/bin/env bash
# One task of an ensemble's task list as a task of a Slurm job array: runs
# line KES_TASK_OFFSET + $SLURM_ARRAY_TASK_ID (from 1) of the list, on the
# cores Slurm gave the task (a batch of draws runs on SLURM_CPUS_PER_TASK
# worker threads). Submitted by slurm_ensemble.sh, which splits a long list
# into arrays that the cluster's MaxArraySize allows, or by hand:
#   sbatch --array=1-$(wc -l < DIR/tasks.txt) slurm_array.sh DIR/tasks.txt
#SBATCH --job-name=kes-task
#SBATCH --ntasks=1
set -euo pipefail
tasks=${1:?usage: slurm_array.sh TASK_LIST}
number=$(( ${KES_TASK_OFFSET:-0} + ${SLURM_ARRAY_TASK_ID:?not a task of a job array} ))
line=$(sed -n "${number}p" "$tasks")
if [ -z "$line" ]; then
    echo "slurm_array.sh: $tasks has no line $number" >&2
    exit 1
fi
exec bash -c "$line"
