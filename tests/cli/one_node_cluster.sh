# shellcheck shell=bash
# The engines of the cluster tests, sourced by them: the checks that skip a
# test where an engine is missing, and a real one-node Slurm cluster in a
# scratch folder (recipe: a munge daemon, slurmctld and slurmd as root, on
# two free ports), started and stopped by the test itself.
#   . one_node_cluster.sh; begin_three_ways "$@"   (or need_engine parallel|slurm)
#   start_slurm DIR [slurm.conf lines]; ...; wait_for_jobs; stop_slurm DIR

skip() { echo "SKIPPED: $*"; exit 77; }

# Exits with 77 (a skip for ctest) when what the engine needs is missing.
need_engine() {
    case $1 in
    parallel)
        command -v parallel >/dev/null || skip "GNU parallel is not installed (Debian package parallel)" ;;
    slurm)
        for p in sbatch squeue sinfo slurmctld slurmd munged; do
            command -v "$p" >/dev/null || skip "$p not found (Debian packages slurm-wlm and munge)"
        done
        [ "$(id -u)" -eq 0 ] || skip "a one-node Slurm cluster runs its daemons as root" ;;
    *)
        echo "unknown engine $1" >&2; exit 2 ;;
    esac
}

# The start of a test that makes one thing in one process and again through
# an engine: its arguments WAY SOURCE_DIR BIN_DIR read into way, src and bin;
# KESMODEL and KESREPORT exported for the shipped scripts; the skip when the
# way's engine is missing; a scratch folder D, removed at the end with the
# cluster, if one was started in it.
# shellcheck disable=SC2034  # way, src and bin are for the test that sources this
begin_three_ways() {
    way=$1
    src=$(cd "$2" && pwd)
    bin=$(cd "$3" && pwd)
    export KESMODEL=$bin/kesmodel KESREPORT=$bin/kesreport
    need_engine "$way"
    D=$(mktemp -d)
    trap 'stop_slurm "$D"; sleep 0.2; rm -rf "$D"' EXIT
}

# A cluster of one node of 4 CPUs whose files are all under DIR, with the
# further lines of slurm.conf given after DIR; SLURM_CONF is exported. Exits
# when the node does not come up.
start_slurm() {
    local D=$1
    shift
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
$(printf '%s\n' "$@")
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
}

# Stops the daemons of DIR by the ids in their pid files (never by name).
stop_slurm() {
    local f
    for f in "$1/slurmd.pid" "$1/slurmctld.pid" "$1/munge/munged.pid"; do
        if [ -s "$f" ]; then kill "$(cat "$f")" 2>/dev/null || true; fi
    done
}

# Waits up to two minutes until the queue is empty.
wait_for_jobs() {
    for _ in $(seq 600); do
        squeue -h 2>/dev/null | grep -q . || return 0
        sleep 0.2
    done
    echo "the jobs did not end" >&2
    squeue >&2
    return 1
}
