#!/usr/bin/env bash
# Runs every fuzz harness at once for a while, each on a fresh copy of its
# seed corpus (make_corpora.sh), and fails on any finding: a crash, a
# sanitizer report, a leak, a timeout or memory beyond the limit.
#   run_fuzz.sh BIN_DIR WORK_DIR SECONDS [libFuzzer options...]
# The inputs of a finding are kept in WORK_DIR/<harness>/artifacts/; the
# executions of each harness are printed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
work=$2
seconds=$3
shift 3
harnesses=(run_control parameter_file drug_file crude_file whole_run state_file)

rm -rf "$work"
"$here/make_corpora.sh" "$here/../.." "$work/seeds"
pids=()
for h in "${harnesses[@]}"; do
    mkdir -p "$work/$h/corpus" "$work/$h/artifacts"
    cp -r "$work/seeds/$h/." "$work/$h/corpus/"
    "$bin/fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=100000 \
        -print_final_stats=1 -artifact_prefix="$work/$h/artifacts/" "$@" \
        "$work/$h/corpus" >"$work/$h/log.txt" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!harnesses[@]}"; do
    h=${harnesses[$i]}
    wait "${pids[$i]}"
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$h/log.txt" | tail -1)
    printf '%-15s %10s executions' "$h" "${runs:-?}"
    if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$h/artifacts")" ]; then
        printf '  FINDING (exit status %d)\n' "$status"
        grep -E 'ERROR|SUMMARY|runtime error|==[0-9]+==|artifact' "$work/$h/log.txt" | head -20
        failed=1
    else
        printf '\n'
    fi
done
exit "$failed"
