#!/usr/bin/python3
"""Simulation-based calibration of kesmodel --calibrate (Talts et al.,
"Validating Bayesian inference algorithms with simulation-based calibration",
arXiv:1804.06788, 2018), longer than the test of tests/stat: known biting
rates drawn from the prior, data made from each by the model itself, each
calibrated; the posterior's distribution function at the known value is then
uniform on (0, 1) when the method is right. Prints its histogram in ten bins
with the chi-square statistic, and the coverage of the 50 %, 90 % and 95 %
central intervals.

    tools/sbc_calibration.py [--trials 200] [--bin build/bin] [--jobs 8]

The community is the endemic example made small (300 persons from 1950,
surveys every five years from 1955); the data one survey of 150 persons of
all ages in July 1985, mf. Trial t: u from numpy's default generator of seed
t, the biting rate the prior's quantile at u (log-uniform 1000 to 4000, a
whole number), the history of seed 900001 + t, the observed positives a
binomial of the simulated share held within [1/(2n), 1 - 1/(2n)] as the
likelihood holds it; the calibration with --seed 100 + t, --particles 200,
--budget 600.
"""

import argparse
import math
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pandas as pd

ROOT = Path(__file__).resolve().parent.parent
SMALL = ["--set", "initial_size=300", "--set", "start_year=1950", "--set", "end_year=1986",
         "--set", "survey_year=1955", "--set", "n_surveys=7"]
LOW, HIGH, EXAMINED = 1000.0, 4000.0, 150


def simulated_share(bin_dir: Path, work: Path, rate: int, seed: int) -> tuple[float, int]:
    subprocess.run([str(bin_dir / "kesmodel"), "--seed", str(seed), "--set", f"biting_rate={rate}",
                    *SMALL, "--out", "truth", "endemic"], cwd=work, check=True,
                   capture_output=True)
    subprocess.run([str(bin_dir / "kesreport"), "--csv", "truth"], cwd=work, check=True,
                   capture_output=True)
    t = pd.read_csv(work / "truth.csv")
    t = t[(t.year == 1985.5) & (t.sex == "both") & t.age_end.isna()]
    n = int(t[t.measure == "examined"].value.iloc[0])
    y = int(t[t.measure == "mf_positive"].value.iloc[0])
    return y / n, n


def trial(bin_dir: Path, t: int, jobs: int) -> float:
    with tempfile.TemporaryDirectory() as d:
        work = Path(d)
        for name in ("endemic.kif", "endemic_parameters.txt", "endemic_drugs.txt"):
            shutil.copy(ROOT / "examples" / "endemic" / name, work / name)
        rng = np.random.default_rng(t)
        u = rng.random()
        rate = int(math.floor(math.exp(math.log(LOW) + u * (math.log(HIGH) - math.log(LOW))) + 0.5))
        p, n = simulated_share(bin_dir, work, rate, 900001 + t)
        p = min(max(p, 0.5 / n), 1 - 0.5 / n)
        y = int(rng.binomial(EXAMINED, p))
        (work / "data.csv").write_text("year,month,age_start,age_end,sex,measure,examined,positive\n"
                                       f"1985,7,0,,both,mf,{EXAMINED},{y}\n")
        (work / "priors.txt").write_text(f"biting_rate log_uniform {LOW:g} {HIGH:g}\n")
        subprocess.run([str(bin_dir / "kesmodel"), "--calibrate", "data.csv", "--prior",
                        "priors.txt", "--particles", "200", "--budget", "600", "--seed",
                        str(100 + t), "--jobs", str(jobs), "--quiet", *SMALL, "endemic"],
                       cwd=work, check=True, capture_output=True)
        post = pd.read_csv(work / "endemic.calibration" / "posterior.csv")
        below = post.weight[post.biting_rate < rate].sum()
        at = post.weight[post.biting_rate == rate].sum()
        return float(below + 0.5 * at)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--trials", type=int, default=200)
    parser.add_argument("--bin", default=str(ROOT / "build" / "bin"))
    parser.add_argument("--jobs", type=int, default=8)
    args = parser.parse_args()
    bin_dir = Path(args.bin).resolve()
    ranks = np.array([trial(bin_dir, t, args.jobs) for t in range(args.trials)])
    counts = np.histogram(ranks, bins=10, range=(0, 1))[0]
    expected = args.trials / 10
    chi2 = float(((counts - expected) ** 2 / expected).sum())
    print(f"{args.trials} trials; the posterior's distribution function at the known value, "
          "in ten bins:")
    print("  " + " ".join(f"{c:3d}" for c in counts) + f"   (chi-square {chi2:.2f}, 9 df; "
          "5 % critical value 16.92)")
    for level in (0.5, 0.9, 0.95):
        inside = np.mean(np.abs(ranks - 0.5) <= level / 2)
        se = math.sqrt(level * (1 - level) / args.trials)
        print(f"  {100 * level:g} % central interval holds the known value in "
              f"{100 * inside:.1f} % of the trials (+- {100 * se:.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
