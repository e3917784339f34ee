#!/usr/bin/python3
"""Compares kesmodel builds side by side on the benchmark communities.

Builds the given older commit (a git worktree in a scratch folder, removed
again once its kesmodel is built) beside the current working tree, writes each
community at each size, and runs the two kesmodel programs on it pair by pair
(old then new, new then old, ...), one core each, timing the whole process.
It prints per row the person-months and worm-months per second of both (from
the shortest time of each: on a loaded machine other work only adds time), the
ratio new/old of their throughputs, the number of pairs with the median,
lowest and highest ratio within one, their peak resident memory, the bytes the
current store holds per person and per worm, and, for the sizes given to
--callgrind, the instructions per person-month of both (valgrind's callgrind:
repeatable on a loaded machine, where times are not). Every run's crude output file must be
byte for byte that of the others; a difference is reported and fails the
script.

    bench/compare.py main                      # today's main against the tree
    bench/compare.py HEAD~3 --sizes 1000,100000 --communities light
    bench/compare.py main --new HEAD           # two commits

It then times an ensemble of each build (--ensemble-draws draws of the MDA
example on --ensemble-jobs workers, against the same draws on one), beside a
yardstick of what the machine gives that many processes just then, with the
tables compared byte for byte; and it closes with the targets of the work on
speed: throughput ratios, instructions per person-month, flatness of the
cost per person-month from 10,000 to 1,000,000 persons, worm-months per
second of the large community, peak resident bytes per person, and the
ensemble's share of the ideal.

The machine's load average is printed with every row: on a shared machine
compare ratios taken in one run, not times from different runs.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent


def log(text):
    print(text, file=sys.stderr, flush=True)


def sh(args, **kw):
    return subprocess.run(args, check=True, text=True, **kw)


def git(*args):
    return sh(["git", "-C", str(REPO), *args], capture_output=True).stdout.strip()


def configure_and_build(source, build, targets, jobs):
    sh(["cmake", "-S", str(source), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
        "-DKES_BUILD_TESTS=OFF"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", str(build), "-j", str(jobs), "--target", *targets],
       stdout=subprocess.DEVNULL)


def build_commit(rev, scratch, jobs):
    """kesmodel of commit `rev`, built once per commit and kept in `scratch`."""
    sha = git("rev-parse", "--verify", rev + "^{commit}")
    binary = scratch / ("kesmodel-" + sha[:12])
    if binary.exists():
        return binary, sha
    source = scratch / ("src-" + sha[:12])
    build = scratch / ("build-" + sha[:12])
    log(f"building {rev} ({sha[:12]}) in {source}")
    if source.exists():
        git("worktree", "remove", "--force", str(source))
    git("worktree", "add", "--detach", str(source), sha)
    try:
        configure_and_build(source, build, ["kesmodel"], jobs)
        shutil.copy2(build / "bin" / "kesmodel", binary)
    finally:
        git("worktree", "remove", "--force", str(source))
        shutil.rmtree(build, ignore_errors=True)
    return binary, sha


def build_tree(jobs):
    """kesmodel and kes_scaling of the working tree as it stands."""
    build = REPO / "build-compare"
    log(f"building the working tree in {build}")
    configure_and_build(REPO, build, ["kesmodel", "kes_scaling"], jobs)
    return build / "bin" / "kesmodel", build / "bin" / "kes_scaling"


def load():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def peak_resident(pid):
    """The peak resident bytes of a running process so far, or 0."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def timed_run(binary, run, folder):
    """CPU seconds (user + system) and peak resident bytes of one run.

    The peak is read from /proc while the run goes (the rusage figure of a
    child starts from this script's own size); a run too short for one
    reading gives 0."""
    process = subprocess.Popen([str(binary), run], cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    peak = 0
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            break
        peak = max(peak, peak_resident(process.pid))
        time.sleep(0.002)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{binary} {run} in {folder} failed with status {process.returncode}")
    return usage.ru_utime + usage.ru_stime, peak


def instructions(binary, run, folder):
    """Instructions of one whole run under callgrind."""
    done = sh(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", str(binary),
               run], cwd=folder, capture_output=True)
    for line in done.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    raise SystemExit("no instruction count in the output of callgrind:\n" + done.stderr)


def counts(scaling, run, folder):
    done = sh([str(scaling), "count", run], cwd=folder, capture_output=True)
    values = {}
    for line in done.stdout.splitlines():
        name, value = line.split()
        values[name] = float(value)
    (folder / (run + ".kof")).rename(folder / "count.kof")
    return values


def scenario(scaling, community, persons, years, folder):
    if folder.exists():
        shutil.rmtree(folder)
    return sh([str(scaling), "scenario", community, str(persons), str(years), str(folder)],
              capture_output=True).stdout.strip()


def si(value):
    for factor, prefix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= factor:
            return "%.3g%s" % (value / factor, prefix)
    return "%.3g" % value


def compare_row(args, old, new, scaling, community, persons, folder):
    run = scenario(scaling, community, persons, args.years, folder)
    work = counts(scaling, run, folder)
    pm, wm = work["person_months"], work["worm_months"]
    kof = folder / (run + ".kof")
    reference = (folder / "count.kof").read_bytes()
    times = {"old": [], "new": []}
    rss = {"old": 0, "new": 0}
    ratios = []
    identical = True
    # Pairs until both builds have run for --min-seconds (at least --repeat
    # pairs, or --repeat-large for a million persons and more).
    least = args.repeat if persons < 1000000 else args.repeat_large
    r = 0
    while r < least or (min(sum(times["old"]), sum(times["new"])) < args.min_seconds and r < 100):
        pair = {}
        for which in (("old", "new") if r % 2 == 0 else ("new", "old")):
            seconds, peak = timed_run(old if which == "old" else new, run, folder)
            pair[which] = seconds
            times[which].append(seconds)
            rss[which] = max(rss[which], peak)
            identical = identical and kof.read_bytes() == reference
        ratios.append(pair["old"] / pair["new"])
        r += 1
    row = {
        "persons": persons, "worms/p": work["worms_per_person"],
        "old": min(times["old"]), "new": min(times["new"]), "pairs": len(ratios),
        "ratio": min(times["old"]) / min(times["new"]), "median": statistics.median(ratios),
        "lo": min(ratios), "hi": max(ratios),
        "rss_old": rss["old"], "rss_new": rss["new"], "pm": pm, "wm": wm,
        "B/p": work["bytes_per_person"], "B/w": work["bytes_per_worm"],
        "peak_persons": work["peak_persons"],
        "identical": identical, "ipm_old": None, "ipm_new": None, "load": load(),
    }
    if persons in args.callgrind and shutil.which("valgrind"):
        # The months alone: a run of the same persons over no years (one month)
        # measures the set-up, which the difference leaves out.
        short = folder.with_name(folder.name + "-0")
        run0 = scenario(scaling, community, persons, 0, short)
        pm0 = counts(scaling, run0, short)["person_months"]
        for which, binary in (("old", old), ("new", new)):
            i1 = instructions(binary, run, folder)
            i0 = instructions(binary, run0, short)
            row["ipm_" + which] = (i1 - i0) / (pm - pm0)
        shutil.rmtree(short)
    return row


def print_table(community, rows):
    header = ("persons", "worms/p", "pm/s old", "pm/s new", "ratio", "pairs: n", "median",
              "(lo-hi)", "wm/s old",
              "wm/s new", "RSS old", "RSS new", "B/person", "B/worm", "instr/pm old", "new",
              "bytes", "load")
    lines = [header]
    for r in rows:
        ipm = ("%.0f" % r["ipm_old"], "%.0f" % r["ipm_new"]) if r["ipm_old"] else ("-", "-")
        rss = [si(r[k]) + "B" if r[k] else "-" for k in ("rss_old", "rss_new")]
        lines.append((
            str(r["persons"]), "%.2f" % r["worms/p"], si(r["pm"] / r["old"]),
            si(r["pm"] / r["new"]), "%.2fx" % r["ratio"], str(r["pairs"]), "%.2f" % r["median"],
            "(%.2f-%.2f)" % (r["lo"], r["hi"]),
            si(r["wm"] / r["old"]), si(r["wm"] / r["new"]), rss[0], rss[1],
            "%.0f" % r["B/p"], "%.1f" % r["B/w"], ipm[0], ipm[1],
            "same" if r["identical"] else "DIFFER", r["load"]))
    widths = [max(len(line[i]) for line in lines) for i in range(len(header))]
    print(f"\n{community}:")
    for line in lines:
        print("  " + "  ".join(cell.rjust(w) for cell, w in zip(line, widths)))


def wall_run(args, folder):
    """Wall seconds and CPU seconds (user + system) of one process."""
    start = time.monotonic()
    process = subprocess.Popen(args, cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(map(str, args))} in {folder} failed")
    return wall, usage.ru_utime + usage.ru_stime


def concurrent_walls(commands):
    """The wall seconds of processes started together, until the last ends."""
    start = time.monotonic()
    processes = [subprocess.Popen(c, cwd=f, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                 for c, f in commands]
    for p in processes:
        if p.wait() != 0:
            raise SystemExit("a yardstick run failed")
    return time.monotonic() - start


def ensemble_tables(folder):
    """The tables of an ensemble folder, by name."""
    return {p.name: p.read_bytes() for p in sorted(folder.iterdir())
            if p.is_file() and (p.name.endswith(".csv") or p.name.endswith(".csv.gz"))
            and p.name != "seeds.csv"}


def ensemble_row(args, builds, scratch):
    """Each build's ensemble of the MDA example: --ensemble-draws draws on
    --ensemble-jobs workers (the whole command: plan, folder, draws, tables,
    wall time, the best of --ensemble-repeat) against its ideal, the processor
    time of the same draws on one worker shared evenly among the workers; and
    the yardstick: that many processes of one draw each started together,
    against one alone (its share of the ideal is what the machine gives that
    many workers of any program just then)."""
    draws, jobs = args.ensemble_draws, args.ensemble_jobs
    folder = scratch / "ensemble"
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    for f in (REPO / "examples" / "mda").iterdir():
        if f.is_file() and (f.suffix in (".kif", ".txt", ".dat")):
            shutil.copy2(f, folder / f.name)
    result = {"draws": draws, "jobs": jobs}
    tables = {}
    for which, binary in builds:
        out = folder / f"{which}.ensemble"

        tables_chosen = ["--tables", args.ensemble_tables] if args.ensemble_tables and (
            which == "new" or args.both_tables) else []

        def run(workers):
            if out.exists():
                shutil.rmtree(out)
            return wall_run([str(binary), "--quiet", "--draws", str(draws), "--jobs",
                             str(workers), "--out", str(out), *tables_chosen, "mda"], folder)

        serial_cpu = min(run(1)[1] for _ in range(max(1, args.ensemble_repeat // 2)))
        wall = min(run(jobs)[0] for _ in range(args.ensemble_repeat))
        tables[which] = ensemble_tables(out)
        result[which] = {"serial_cpu": serial_cpu, "wall": wall,
                         "share": serial_cpu / jobs / wall}
        shutil.rmtree(out)
    # The yardstick, with the new build: `jobs` single draws at once.
    yard = []
    for r in range(args.ensemble_repeat):
        alone = wall_run([str(builds[-1][1]), "--seed", "1", "--out", str(folder / "yard0"),
                          "mda"], folder)[0]
        together = concurrent_walls([([str(builds[-1][1]), "--seed", str(k + 1), "--out",
                                       str(folder / f"yard{k}"), "mda"], folder)
                                     for k in range(jobs)])
        yard.append(alone / together)
    result["yardstick"] = max(yard)
    result["identical"] = len({tuple(sorted(t.items())) for t in tables.values()}) == 1
    result["load"] = load()
    shutil.rmtree(folder, ignore_errors=True)
    return result


def print_ensemble(e):
    print(f"\nensemble: {e['draws']} draws of examples/mda on {e['jobs']} workers (wall, best of"
          f" the runs) against the ideal, the processor time of the draws on one worker shared"
          f" among {e['jobs']}:")
    for which in ("old", "new"):
        r = e[which]
        print(f"  {which}: {r['wall']:.3f} s on {e['jobs']} workers, {r['serial_cpu']:.3f} s on"
              f" one: {r['share']:.2f} of ideal")
    print(f"  yardstick: {e['jobs']} single draws at once give {e['yardstick']:.2f} of ideal;"
          f" the new ensemble {e['new']['share'] / e['yardstick']:.2f} of what the machine gave")
    print(f"  tables: {'same' if e['identical'] else 'DIFFER'}; {e['load']}")


def print_targets(tables, ensemble):
    """The targets of the work on speed, from the rows of this run."""
    print("\ntargets (new against old, from the rows above):")

    def row(community, persons):
        return next((r for r in tables.get(community, []) if r["persons"] == persons), None)

    def line(text, value, goal, met):
        print(f"  {text:<58} {value:>12}   target {goal:<10} {'met' if met else 'NOT met'}")

    for persons, goal in ((10000, 2.0), (20000, 2.0), (100000, 2.0), (1000000, 1.5)):
        r = row("light", persons)
        if r:
            line(f"light, {persons:,} persons: person-months/s", "%.2fx" % r["ratio"],
                 ">= %.1fx" % goal, r["ratio"] >= goal)
    for r in tables.get("light", []):
        if r["ipm_new"]:
            line(f"light, {r['persons']:,} persons: instructions a person-month",
                 "%.0f" % r["ipm_new"], "<= 160", r["ipm_new"] <= 160)
    flat = [r for r in tables.get("light", []) if 10000 <= r["persons"] <= 1000000]
    if len(flat) >= 2:
        cost = [r["new"] / r["pm"] for r in flat]
        line("light: cost a person-month, most / least, 10^4 .. 10^6",
             "%.2f" % (max(cost) / min(cost)), "<= 1.20", max(cost) / min(cost) <= 1.2)
    r = row("large", 100000)
    if r:
        line("large, 100,000 persons: worm-months/s", "%.2fx" % r["ratio"], ">= 1.5x",
             r["ratio"] >= 1.5)
    r = row("light", 1000000)
    if r and r["rss_new"]:
        per = r["rss_new"] / r["peak_persons"]
        line("light, 1,000,000 persons: peak resident bytes a person", "%.0f" % per, "<= 135",
             per <= 135)
    if ensemble:
        share = ensemble["new"]["share"]
        line(f"ensemble of {ensemble['draws']} on {ensemble['jobs']}: share of ideal "
             f"(yardstick {ensemble['yardstick']:.2f})", "%.2f" % share, ">= 0.92", share >= 0.92)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("old", help="the older commit (any git revision)")
    parser.add_argument("--new", help="a commit to compare instead of the working tree")
    parser.add_argument("--communities", default="light,large")
    parser.add_argument("--sizes", default="1000,10000,20000,100000,1000000",
                        help="initial populations, comma-separated")
    parser.add_argument("--years", type=int, default=20, help="simulated years of every run")
    parser.add_argument("--repeat", type=int, default=3, help="least pairs per row")
    parser.add_argument("--repeat-large", type=int, default=1,
                        help="least pairs per row from 1,000,000 persons on")
    parser.add_argument("--min-seconds", type=float, default=2.0,
                        help="pairs go on until each build has run this long in the row")
    parser.add_argument("--callgrind", default="1000",
                        help="sizes whose instructions are counted ('' for none)")
    parser.add_argument("--scratch", type=Path,
                        default=Path(tempfile.gettempdir()) / "kes-compare",
                        help="where builds of commits and the runs go")
    parser.add_argument("--jobs", type=int, default=8, help="parallel jobs of the builds")
    parser.add_argument("--ensemble-draws", type=int, default=30,
                        help="draws of the ensemble timed (0: no ensemble)")
    parser.add_argument("--ensemble-jobs", type=int, default=15,
                        help="its workers, and the processes of the yardstick")
    parser.add_argument("--ensemble-repeat", type=int, default=5,
                        help="runs of the ensemble (and the yardstick) per build, the best taken")
    parser.add_argument("--ensemble-tables", default="",
                        help="the tables the new build's ensemble writes (its --tables; by "
                             "default its own default): a build older than --tables writes "
                             "draws,ntdmc,summary, which this makes comparable byte for byte")
    parser.add_argument("--both-tables", action="store_true",
                        help="the old build's ensemble writes --ensemble-tables too (a build "
                             "that has --tables)")
    args = parser.parse_args()
    args.callgrind = {int(s) for s in args.callgrind.split(",") if s}
    args.scratch.mkdir(parents=True, exist_ok=True)

    old, old_sha = build_commit(args.old, args.scratch, args.jobs)
    tree_model, scaling = build_tree(args.jobs)
    if args.new:
        new, new_sha = build_commit(args.new, args.scratch, args.jobs)
        new_name = f"{args.new} ({new_sha[:12]})"
    else:
        new = tree_model
        head = git("rev-parse", "--short=12", "HEAD")
        dirty = " with changes" if git("status", "--porcelain", "--untracked-files=no") else ""
        new_name = f"working tree at {head}{dirty}"
    print(f"old: {args.old} ({old_sha[:12]})\nnew: {new_name}")
    print(f"{args.years} simulated years per run; rates from the shortest CPU time (user +"
          f" system) of each build's whole process; ratio = new throughput / old, from those;"
          f" pairs: their number and the median, lowest and highest ratio within a pair;"
          f" {load()}")
    print(f"started {time.strftime('%Y-%m-%d %H:%M:%S')}")

    failed = False
    # A folder of runs of this invocation's own: two comparisons at once with
    # the same scratch folder must not write into or remove each other's runs.
    runs = Path(tempfile.mkdtemp(prefix="runs-", dir=args.scratch))
    tables = {}
    for community in [c for c in args.communities.split(",") if c]:
        rows = []
        for persons in (int(s) for s in args.sizes.split(",")):
            log(f"{community} at {persons} persons ({load()})")
            row = compare_row(args, old, new, scaling, community, persons,
                              runs / f"{community}-{persons}")
            rows.append(row)
            failed = failed or not row["identical"]
        print_table(community, rows)
        tables[community] = rows
    ensemble = None
    if args.ensemble_draws > 0:
        log(f"ensemble of {args.ensemble_draws} draws on {args.ensemble_jobs} workers ({load()})")
        ensemble = ensemble_row(args, [("old", old), ("new", new)], runs)
        print_ensemble(ensemble)
        failed = failed or not ensemble["identical"]
    print_targets(tables, ensemble)
    shutil.rmtree(runs, ignore_errors=True)
    print(f"\nfinished {time.strftime('%Y-%m-%d %H:%M:%S')}; {load()}")
    if failed:
        print("crude output files or ensemble tables DIFFER between the builds", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
