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
    for community in args.communities.split(","):
        rows = []
        for persons in (int(s) for s in args.sizes.split(",")):
            log(f"{community} at {persons} persons ({load()})")
            row = compare_row(args, old, new, scaling, community, persons,
                              runs / f"{community}-{persons}")
            rows.append(row)
            failed = failed or not row["identical"]
        print_table(community, rows)
    shutil.rmtree(runs, ignore_errors=True)
    print(f"\nfinished {time.strftime('%Y-%m-%d %H:%M:%S')}; {load()}")
    if failed:
        print("crude output files DIFFER between the builds", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
