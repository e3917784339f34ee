# shellcheck shell=bash
# What the Slurm scripts do once kesmodel has written DIR/tasks.txt, sourced
# by them with `here` (this folder) and `extra` (SBATCH_ARGS as words) set.

# submit_task_arrays DIR CPUS NAME: line i of DIR/tasks.txt as task i of a
# job array (slurm_array.sh), each task on CPUS cores; split into as many
# arrays as keep every index below the cluster's MaxArraySize (1001 unless
# configured, as `scontrol show config` gives it). The jobs are named
# kes-NAME, their logs DIR/slurm-logs/NAME-<job>_<task>.out. Sets `n` (the
# tasks) and `arrays` (the arrays' job ids).
submit_task_arrays() {
    local dir=$1 cpus=$2 name=$3 max per start count id
    n=$(wc -l < "$dir/tasks.txt")
    max=$(scontrol show config 2>/dev/null | awk '$1 == "MaxArraySize" { print $3 }')
    per=$(( ${max:-1001} - 1 ))
    mkdir -p "$dir/slurm-logs"
    arrays=()
    for (( start = 0; start < n; start += per )); do
        count=$(( n - start < per ? n - start : per ))
        id=$(sbatch --parsable "${extra[@]}" --job-name="kes-$name" --cpus-per-task="$cpus" \
                 --array=1-"$count" --export=ALL,KES_TASK_OFFSET="$start" \
                 --output="$dir/slurm-logs/$name-%A_%a.out" "$here/slurm_array.sh" "$dir/tasks.txt")
        arrays+=("${id%%;*}")
    done
}

# submit_after_arrays DIR DEPENDENCY NAME COMMAND: one job, kes-NAME, that
# runs the shell command COMMAND once every array of submit_task_arrays has
# ended as DEPENDENCY says (afterok: all well; afterany: however they
# ended); its log is DIR/slurm-logs/NAME-<job>.out. Prints its job id.
submit_after_arrays() {
    local after id
    after=$(IFS=:; echo "${arrays[*]}")
    id=$(sbatch --parsable "${extra[@]}" --job-name="kes-$3" --dependency="$2:$after" \
             --output="$1/slurm-logs/$3-%j.out" --wrap "$4")
    echo "${id%%;*}"
}
