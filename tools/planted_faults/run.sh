#!/usr/bin/env bash
# Plants each fault of tools/planted_faults/faults.txt in turn into a copy of
# the source tree, rebuilds it (incrementally, in build-faults/), runs every
# test but the golden ones, and reports which faults the tests catch. Exit
# status 0 when every fault is caught. See README.md here.
#
#   tools/planted_faults/run.sh [NAME...]     the named faults only
#
# JOBS (default 8) sets the parallel compile and test jobs.
set -euo pipefail
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
cd "$root"
faults=tools/planted_faults/faults.txt
work=$root/build-faults
src=$work/src
build=$work/build
jobs=${JOBS:-8}
started=$(date +%s)

# The tree as it stands (tracked and new files, not what git ignores). Only
# files whose bytes differ are copied, so the build stays incremental (and a
# file left newer by an interrupted run is compiled again).
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' f; do
    [[ -f "$f" ]] || continue
    if ! cmp -s "$f" "$src/$f"; then
        mkdir -p "$src/$(dirname "$f")"
        cp -p "$f" "$src/$f"
    fi
done

echo "== building the unchanged tree in $build"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKES_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
if ! ctest --test-dir "$build" -LE golden -j "$jobs" >"$work/baseline.log" 2>&1; then
    echo "the unchanged tree fails its tests (see $work/baseline.log): nothing to measure"
    exit 2
fi

# Fields are separated by " | " (a sed expression may hold "\|", never " | ").
trim() {
    local s="$1"
    s="${s#"${s%%[![:space:]]*}"}"
    echo "${s%"${s##*[![:space:]]}"}"
}
declare -a names files exprs whats
while IFS= read -r line; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    names+=("$(trim "${line%% | *}")")
    rest=${line#* | }
    files+=("$(trim "${rest%% | *}")")
    rest=${rest#* | }
    whats+=("$(trim "${rest##* | }")")
    exprs+=("$(trim "${rest% | *}")")
done <"$faults"

only=("$@")
wanted() {
    [[ ${#only[@]} -eq 0 ]] && return 0
    for w in "${only[@]}"; do [[ "$w" == "$1" ]] && return 0; done
    return 1
}

restore=""
trap '[[ -z "$restore" ]] || { cp "$restore.orig" "$restore" && touch "$restore" && rm -f "$restore.orig"; }' EXIT

report=()
missed=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    wanted "$name" || continue
    target=$src/${files[$i]}
    cp "$target" "$target.orig"
    restore=$target
    sed -E -i "${exprs[$i]}" "$target"
    if cmp -s "$target" "$target.orig"; then
        verdict="STALE (the expression no longer matches ${files[$i]})"
        missed=$((missed + 1))
    elif ! cmake --build "$build" -j "$jobs" >"$work/$name.build.log" 2>&1; then
        verdict="DOES NOT BUILD (see $work/$name.build.log)"
        missed=$((missed + 1))
    elif ctest --test-dir "$build" -LE golden -j "$jobs" >"$work/$name.log" 2>&1; then
        verdict="NOT CAUGHT"
        missed=$((missed + 1))
    else
        caught_by=$(sed -n '/The following tests FAILED/,$p' "$work/$name.log" |
            awk '/^[[:space:]]*[0-9]+ - / && n < 3 { print $3; ++n }' | paste -sd, -) || true
        verdict="caught by $caught_by"
    fi
    # Back to the unchanged source, newer than the objects built from the fault.
    cp "$target.orig" "$target"
    rm -f "$target.orig"
    touch "$target"
    restore=""
    [[ "$verdict" == caught* ]] || verdict="$verdict: ${whats[$i]}"
    printf '%-28s %s\n' "$name" "$verdict"
    report+=("$(printf '%-28s %s' "$name" "$verdict")")
done
cmake --build "$build" -j "$jobs" >/dev/null

echo
echo "== planted faults ($(($(date +%s) - started)) s)"
printf '%s\n' "${report[@]}"
if [[ $missed -gt 0 ]]; then
    echo "$missed of ${#report[@]} not caught"
    exit 1
fi
echo "all ${#report[@]} caught"
