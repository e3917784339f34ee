#!/usr/bin/env bash
# An ensemble of two scenarios made in one process and again through GNU
# parallel (`parallel`: six draws each of the golden and test scenarios, one
# draw a line and in batches) or a real one-node Slurm cluster (`slurm`: 200
# draws each of examples/mda's two, in two batches of 200 draws on two cores
# a task, the list split into two arrays as the cluster's MaxArraySize of 2
# asks) with the shipped scripts of examples/cluster/:
# every crude and detailed output file and every table must be
# byte-identical, and the cluster must take at most twice the time of the
# ensemble in one process on as many cores as its node has.
#   ensemble_three_ways.sh parallel|slurm SOURCE_DIR BIN_DIR
# Exit status 77 (a skip for ctest) when what the way needs is missing.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=one_node_cluster.sh
. "$(dirname "$0")/one_node_cluster.sh"
begin_three_ways "$@"

# The scenarios, run from their own folder.
mkdir "$D/work"
cp "$src"/tests/golden/scenario/golden{.kif,_parameters.txt,_drugs.txt} "$D/work/"
cp "$src"/examples/test{.kif,_parameters.txt,_drugs.txt} "$D/work/"
cp "$src"/examples/mda/mda{.kif,_vc.kif,_parameters.txt,_drugs.txt} "$D/work/"
cd "$D/work"
runs=(golden test)
draws=6
if [ "$way" = slurm ]; then
    runs=(mda mda_vc)
    draws=200
fi
ms() { echo $(( $(date +%s%N) / 1000000 )); }

start=$(ms)
"$KESMODEL" --draws $draws --jobs 4 --quiet --out "$D/one" "${runs[@]}"
in_process=$(( $(ms) - start ))

if [ "$way" = parallel ]; then
    # One draw a line.
    PARALLEL_ARGS="--jobs 4" "$src/examples/cluster/parallel_ensemble.sh" "$D/two" $draws \
        --draws-per-task 1 "${runs[@]}"
    # Batches of five draws (the first run and timed as the list is made, its
    # batch finding it done), run from another working directory: the lines
    # do not depend on it.
    "$KESMODEL" --draws $draws --task-list --draws-per-task 5 --quiet --out "$D/three" "${runs[@]}"
    (cd / && parallel --will-cite --jobs 4 < "$D/three/tasks.txt")
    "$KESREPORT" --ensemble "$D/three"
else
    start_slurm "$D" MaxArraySize=2 SchedulerParameters=batch_sched_delay=0
    # A fresh controller schedules its first job some seconds late: one job
    # of nothing first, so that the time taken is the ensemble's.
    sbatch --parsable --output=/dev/null --wrap true > /dev/null
    for _ in $(seq 400); do
        squeue -h 2>/dev/null | grep -q . || break
        sleep 0.05
    done
    start=$(ms)
    out=$(CPUS_PER_TASK=2 "$src/examples/cluster/slurm_ensemble.sh" "$D/two" $draws \
              --draws-per-task 200 "${runs[@]}")
    echo "$out"
    tables_job=${out##* job }
    tables_job=${tables_job%% *}
    for _ in $(seq 1200); do
        squeue -h 2>/dev/null | grep -q . || break
        sleep 0.05
    done
    on_cluster=$(( $(ms) - start ))
    if squeue -h | grep -q .; then echo "the jobs did not end" >&2; squeue >&2; exit 1; fi
    [ -f "$D/two/summary.csv" ] || { echo "job $tables_job wrote no tables" >&2; cat "$D"/two/slurm-logs/* >&2 || true; exit 1; }
    # Two tasks of 200 draws in two arrays of one, their logs and the tables
    # job's in a folder of their own.
    [ "$(wc -l < "$D/two/tasks.txt")" -eq 2 ] || { echo "not 2 tasks" >&2; exit 1; }
    case $out in "job arrays "*" "*" run the 2 tasks;"*) ;; *) echo "not two arrays" >&2; exit 1 ;; esac
    [ "$(find "$D/two/slurm-logs" -type f | wc -l)" -eq 3 ] || { ls -l "$D/two/slurm-logs" >&2; exit 1; }
    echo "slurm: $on_cluster ms on the cluster, $in_process ms in one process"
    [ "$on_cluster" -le $(( 2 * in_process )) ] ||
        { echo "the cluster took more than twice the time of one process" >&2; exit 1; }
fi

# Every file of the ensemble made in one process is in the other, with the
# same bytes, and the other has no file more but its task list and logs. The
# lock file says who held the folder last: not compared.
cd "$D/one"
for other in "$D/two" "$D/three"; do
    [ -d "$other" ] || continue
    n=0
    while IFS= read -r f; do
        cmp "$D/one/$f" "$other/$f"
        n=$((n + 1))
    done < <(find . -type f ! -name .kestoran.lock | sort)
    more=$(cd "$other" && find . -type f ! -name .kestoran.lock ! -name tasks.txt \
               ! -path './slurm-logs/*' | wc -l)
    [ "$more" -eq "$n" ] || { echo "$other has $more files, $n expected" >&2; exit 1; }
done
echo "$way: every file byte-identical to the ensemble made in one process ($n files)"
