#!/usr/bin/env bash
# What a site costs: a sites table prepared with --task-list, each site's task
# line run alone on JOBS cores under /usr/bin/time, then the tables gathered.
#   bench/site_cost.sh BIN_DIR OUT_DIR [kesmodel-options...]
#   bench/site_cost.sh build/bin /tmp/cost                  # examples/sites, --draws 200
#   JOBS=4 SITES="KT004 KT009" bench/site_cost.sh build/bin /tmp/cost --draws 50
# OUT_DIR gets a copy of examples/sites (only the rows of SITES, when given),
# the sites folder sites.sites, each task's output in logs/, and cost.csv, a
# row a site:
#   iu_id,status,particles,wall_s,cpu_s,peak_rss_mb,disk_mb,files
# (wall and processor seconds of the site's task, its peak resident memory,
# the bytes and files of its folder), then the means, and what 1,000 sites
# take on NODES nodes (default 10) of CORES cores (default JOBS): the
# processor seconds a site measured here, spread over a node's cores at the
# efficiency measured here (processor over wall time times JOBS). The options
# go to kesmodel --sites after the example's table, scenarios and prior;
# the calibration's defaults (1,000 particles to an ESS of 1,000) unless given.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: site_cost.sh BIN_DIR OUT_DIR [kesmodel-options...]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
out=$2
shift 2
src=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-8}
nodes=${NODES:-10}
cores=${CORES:-$jobs}
[ $# -gt 0 ] || set -- --draws 200

mkdir -p "$out"
out=$(cd "$out" && pwd)
[ ! -e "$out/sites.sites" ] || { echo "$out/sites.sites exists: give another OUT_DIR" >&2; exit 2; }
cp -r "$src/examples/sites/." "$out/"
if [ -n "${SITES:-}" ]; then
    pattern=$(printf '%s\n' $SITES | sed 's/^/^/; s/$/,/')
    { head -n 1 "$src/examples/sites/sites.csv"; grep -f <(echo "$pattern") "$src/examples/sites/sites.csv"; } \
        > "$out/sites.csv"
fi
cd "$out"
"$bin/kesmodel" --sites sites.csv --scenarios scenarios.csv --prior priors.txt "$@" \
    --task-list --quiet --out sites.sites

mkdir -p logs
echo "iu_id,status,particles,wall_s,cpu_s,peak_rss_mb,disk_mb,files" > cost.csv
while IFS= read -r line; do
    site=${line##* -- }
    site=${site//\'/}
    SLURM_CPUS_PER_TASK=$jobs /usr/bin/time -f '%e %U %S %M' -o time.txt \
        bash -c "$line" > "logs/$site.txt" 2>&1 || true
    read -r wall user sys rss < time.txt
    folder=sites.sites/sites/$site
    IFS=, read -r _ status _ particles _ < <(grep "^$site," "$folder/status.csv")
    printf '%s,%s,%s,%s,%.2f,%.1f,%.1f,%s\n' "$site" "$status" "$particles" "$wall" \
        "$(echo "$user + $sys" | bc)" "$(echo "$rss / 1024" | bc -l)" \
        "$(du -sk "$folder" | awk '{print $1 / 1024}')" "$(find "$folder" -type f | wc -l)" >> cost.csv
    tail -n 1 cost.csv
done < sites.sites/tasks.txt
rm -f time.txt
"$bin/kesreport" --sites sites.sites || true

# The whole folder's bytes a site: its own folder and its rows of the combined tables.
total=$(du -sk sites.sites | awk '{print $1 / 1024}')
awk -F, -v jobs="$jobs" -v nodes="$nodes" -v cores="$cores" -v total="$total" '
    NR > 1 && $2 == "done" { n++; wall += $4; cpu += $5; if ($6 > rss) rss = $6; disk += $7; files += $8 }
    END {
        if (n == 0) { print "no site done"; exit 1 }
        eff = cpu / (wall * jobs)
        printf "%d sites done on %d cores: per site %.1f s wall, %.1f processor s (%.0f %% of %d cores busy), peak %.0f MB, %.1f MB and %d files on disk\n",
            n, jobs, wall / n, cpu / n, 100 * eff, jobs, rss, disk / n, files / n
        site = cpu / n / (cores * eff)
        printf "1,000 sites on %d nodes of %d cores: %.0f s a site, %d sites a node, %.1f hours; %.0f node-hours; %.0f GB (the combined tables too), %.2f million files\n",
            nodes, cores, site, int((1000 + nodes - 1) / nodes), site * int((1000 + nodes - 1) / nodes) / 3600,
            1000 * site / 3600, total / n, files / n / 1000
    }' cost.csv
