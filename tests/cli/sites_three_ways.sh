#!/usr/bin/env bash
# A small sites run (the sites example made small: three sites of 200
# persons from 1960 and one of nobody, which fails; few particles and draws)
# made with one command and again through GNU parallel (`parallel`) or a
# real one-node Slurm cluster (`slurm`) with the shipped scripts of
# examples/cluster/: both name the failed site, and every file of the folder
# (the sites' calibrations, projections and tables, the combined tables) is
# byte-identical. Both runs go to the same path, one after the other, so that
# the folders' markers, which name their files by absolute paths, compare too.
#   sites_three_ways.sh parallel|slurm SOURCE_DIR BIN_DIR
# Exit status 77 (a skip for ctest) when what the way needs is missing.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=one_node_cluster.sh
. "$(dirname "$0")/one_node_cluster.sh"
begin_three_ways "$@"

mkdir -p "$D/work/data"
cp "$src"/examples/sites/{sites.kif,sites_parameters.txt,sites_drugs.txt,scenarios.csv,priors.txt} "$D/work/"
cp "$src"/examples/sites/data/KT015.csv "$D/work/data/"
cat > "$D/work/sites.csv" <<'TABLE'
iu_id,run,population,data,baseline_prevalence,baseline_examined,baseline_year,baseline_month,mda,start_year
KT002,sites.kif,200,,0.18,200,2015,7,2016/10:0.67:DA;2018/10:0.66:DA;2020/10:0.6:DA,1960
EMPTY,sites.kif,0,,0.05,200,2010,7,none,1960
KT015,sites.kif,200,data/KT015.csv,,,,,2011/10:0.73:DA;2015/10:0.77:DA;2019/10:0.8:IDA,1960
TABLE
cd "$D/work"
options=(--sites sites.csv --scenarios scenarios.csv --prior priors.txt --draws 3
         --particles 20 --target-ess 20 --budget 40)
out=$D/sites.sites

status=0
"$KESMODEL" "${options[@]}" --jobs 3 --quiet --out "$out" > "$D/one.txt" || status=$?
[ "$status" -eq 1 ] || { echo "the one command ended with $status, not 1 (a site fails)" >&2; exit 1; }
grep -q "site EMPTY failed" "$D/one.txt" || { cat "$D/one.txt" >&2; exit 1; }
mv "$out" "$D/one"

if [ "$way" = parallel ]; then
    status=0
    "$src/examples/cluster/parallel_sites.sh" "$out" "${options[@]}" > "$D/two.txt" 2>&1 || status=$?
    [ "$status" -eq 1 ] || { echo "parallel_sites.sh ended with $status, not 1" >&2; cat "$D/two.txt" >&2; exit 1; }
else
    start_slurm "$D"
    "$src/examples/cluster/slurm_sites.sh" "$out" "${options[@]}"
    wait_for_jobs
    [ -f "$out/status.csv" ] || { echo "no tables were gathered" >&2; cat "$out"/slurm-logs/* >&2 || true; exit 1; }
fi
grep -q "^EMPTY,failed," "$out/status.csv" || { cat "$out/status.csv" >&2; exit 1; }

# Every file of the one command's folder is in the other, with the same
# bytes, and no other but the task list and the logs. The lock files say
# who held a folder last: not compared.
cd "$D/one"
listing() { find . -type f ! -name .kestoran.lock ! -path ./tasks.txt ! -path './slurm-logs/*' | sort; }
diff <(listing) <(cd "$out" && listing)
n=0
while IFS= read -r f; do
    cmp "$D/one/$f" "$out/$f"
    n=$((n + 1))
done < <(listing)
echo "$way: every file byte-identical to the sites run of one command ($n files)"
