#!/usr/bin/env bash
# One task of an ensemble's task list as a task of a Slurm job array: runs
# line $SLURM_ARRAY_TASK_ID (from 1) of the list. Submitted by
# slurm_ensemble.sh, or by hand:
#   sbatch --array=1-$(wc -l < DIR/tasks.txt) slurm_array.sh DIR/tasks.txt
#SBATCH --job-name=kes-draw
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail
tasks=${1:?usage: slurm_array.sh TASK_LIST}
line=$(sed -n "${SLURM_ARRAY_TASK_ID:?not a task of a job array}p" "$tasks")
if [ -z "$line" ]; then
    echo "slurm_array.sh: $tasks has no line $SLURM_ARRAY_TASK_ID" >&2
    exit 1
fi
exec bash -c "$line"
