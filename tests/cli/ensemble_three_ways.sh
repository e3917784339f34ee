#!/usr/bin/env bash
# One small ensemble (two scenarios, six draws each) made in one process and
# again through GNU parallel (`parallel`) or a real one-node Slurm cluster
# (`slurm`) with the shipped scripts of examples/cluster/: every crude and
# detailed output file and every table must be byte-identical.
#   ensemble_three_ways.sh parallel|slurm SOURCE_DIR BIN_DIR
# Exit status 77 (a skip for ctest) when what the way needs is missing.
set -euo pipefail
way=$1
src=$(cd "$2" && pwd)
bin=$(cd "$3" && pwd)
export KESMODEL=$bin/kesmodel KESREPORT=$bin/kesreport

skip() { echo "SKIPPED: $*"; exit 77; }
case $way in
parallel)
    command -v parallel >/dev/null || skip "GNU parallel is not installed (Debian package parallel)" ;;
slurm)
    for p in sbatch squeue sinfo slurmctld slurmd munged; do
        command -v "$p" >/dev/null || skip "$p not found (Debian packages slurm-wlm and munge)"
    done
    [ "$(id -u)" -eq 0 ] || skip "a one-node Slurm cluster runs its daemons as root" ;;
*)
    echo "unknown way $way" >&2; exit 2 ;;
esac

D=$(mktemp -d)
stop_daemons() {
    for f in "$D/slurmd.pid" "$D/slurmctld.pid" "$D/munge/munged.pid"; do
        if [ -s "$f" ]; then kill "$(cat "$f")" 2>/dev/null || true; fi
    done
}
cleanup() {
    stop_daemons
    sleep 0.2
    rm -rf "$D"
}
trap cleanup EXIT

# The scenarios, run from their own folder.
mkdir "$D/work"
cp "$src"/tests/golden/scenario/golden{.kif,_parameters.txt,_drugs.txt} "$D/work/"
cp "$src"/examples/test{.kif,_parameters.txt,_drugs.txt} "$D/work/"
cd "$D/work"
runs=(golden test)
draws=6

"$KESMODEL" --draws $draws --jobs 3 --quiet --out "$D/one" "${runs[@]}"

if [ "$way" = parallel ]; then
    PARALLEL_ARGS="--jobs 4" "$src/examples/cluster/parallel_ensemble.sh" "$D/two" $draws "${runs[@]}"
    # The task lines do not depend on the working directory they are run from.
    "$KESMODEL" --draws $draws --task-list --quiet --out "$D/three" "${runs[@]}"
    (cd / && parallel --will-cite --jobs 4 < "$D/three/tasks.txt")
    "$KESREPORT" --ensemble "$D/three"
else
    mkdir -p "$D/state" "$D/spool" "$D/munge"
    dd if=/dev/urandom of="$D/munge/munge.key" bs=1024 count=1 status=none
    chmod 600 "$D/munge/munge.key"
    munged --key-file="$D/munge/munge.key" --socket="$D/munge/munge.socket" \
        --pid-file="$D/munge/munged.pid" --log-file="$D/munge/munged.log" \
        --seed-file="$D/munge/munge.seed" --force
    # Two free ports of our own for this cluster (nothing listens on them).
    listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
    for _ in $(seq 50); do
        port=$(( 20000 + RANDOM % 20000 ))
        listening $port || listening $(( port + 1 )) || break
    done
    cat > "$D/slurm.conf" <<CONF
ClusterName=kestest
SlurmctldHost=localhost
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$D/munge/munge.socket
StateSaveLocation=$D/state
SlurmdSpoolDir=$D/spool
SlurmctldPidFile=$D/slurmctld.pid
SlurmdPidFile=$D/slurmd.pid
SlurmctldLogFile=$D/slurmctld.log
SlurmdLogFile=$D/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmctldPort=$port
SlurmdPort=$(( port + 1 ))
NodeName=localhost CPUs=4 State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
    export SLURM_CONF=$D/slurm.conf
    slurmctld -f "$SLURM_CONF"
    slurmd -f "$SLURM_CONF"
    for _ in $(seq 100); do
        sinfo -h -o %t 2>/dev/null | grep -q idle && break
        sleep 0.2
    done
    sinfo -h -o %t | grep -q idle || { cat "$D/slurmctld.log" "$D/slurmd.log" >&2; exit 1; }
    out=$("$src/examples/cluster/slurm_ensemble.sh" "$D/two" $draws "${runs[@]}")
    echo "$out"
    tables_job=${out##* job }
    tables_job=${tables_job%% *}
    for _ in $(seq 600); do
        squeue -h 2>/dev/null | grep -q . || break
        sleep 0.2
    done
    if squeue -h | grep -q .; then echo "the jobs did not end" >&2; squeue >&2; exit 1; fi
    [ -f "$D/two/summary.csv" ] || { echo "job $tables_job wrote no tables" >&2; cat "$D"/two/slurm-*.out >&2 || true; exit 1; }
fi

# Every file of the ensemble made in one process is in the other, with the same bytes.
# golden has a .dko, test not; then the tables, seeds.csv, version.txt, the
# marker, the inputs. The lock file says who held the folder last: not compared.
expected=$(( draws * 3 + 2 + 3 + 2 * 3 ))
cd "$D/one"
for other in "$D/two" "$D/three"; do
    [ -d "$other" ] || continue
    n=0
    while IFS= read -r f; do
        cmp "$D/one/$f" "$other/$f"
        n=$((n + 1))
    done < <(find . -type f ! -name .kestoran.lock | sort)
    [ "$n" -eq "$expected" ] || { echo "$n files compared, $expected expected" >&2; exit 1; }
done
echo "$way: every file byte-identical to the ensemble made in one process ($n files)"
