#!/usr/bin/python3
"""Writes examples/endemic/baseline.csv: a baseline survey of July 2000 as the
endemic example itself would show it, so that a calibration of the example
has data whose truth is known (the values of endemic_parameters.txt).

The run endemic.kif with seed 7 (kesmodel --seed 7), read by kesreport
--csv; in each group of ages and sex the simulated prevalence (mf: the share
with a positive smear; antigen: the share carrying a mature worm, the test
of sensitivity and specificity 1), and a survey of the group's size drawn as
binomial counts from numpy's default generator with seed 2000.

    tools/example_survey.py build/bin > examples/endemic/baseline.csv
"""

import io
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pandas as pd

EXAMPLE = Path(__file__).resolve().parent.parent / "examples" / "endemic"
# ages (start, end excluded; None: no limit), sex, measure, persons surveyed
GROUPS = [
    (0, 5, "both", "mf", 60),
    (5, 15, "both", "mf", 120),
    (15, 30, "male", "mf", 80),
    (15, 30, "female", "mf", 80),
    (30, None, "male", "mf", 100),
    (30, None, "female", "mf", 100),
    (5, 10, "both", "antigen", 80),
]


def main(bin_dir: str) -> None:
    with tempfile.TemporaryDirectory() as work:
        for name in ("endemic.kif", "endemic_parameters.txt", "endemic_drugs.txt"):
            (Path(work) / name).write_bytes((EXAMPLE / name).read_bytes())
        subprocess.run([f"{bin_dir}/kesmodel", "--seed", "7", "endemic"], cwd=work, check=True)
        text = subprocess.run([f"{bin_dir}/kesreport", "--csv", "endemic"], cwd=work, check=True,
                              capture_output=True, text=True).stdout
        if not text:
            text = (Path(work) / "endemic.csv").read_text()
    table = pd.read_csv(io.StringIO(text))
    survey = table[(table.year == 2000.5) & table.sex.isin(["male", "female"]) &
                   table.age_end.notna()]
    rng = np.random.default_rng(2000)
    out = ["year,month,age_start,age_end,sex,measure,examined,positive"]
    for start, end, sex, measure, n in GROUPS:
        rows = survey[(survey.age_start >= start) &
                      (survey.age_end <= (end if end is not None else 10**9))]
        if sex != "both":
            rows = rows[rows.sex == sex]
        examined = rows[rows.measure == "examined"].value.sum()
        positive = rows[rows.measure == ("mf_positive" if measure == "mf" else "with_worms")].value.sum()
        y = int(rng.binomial(n, positive / examined))
        out.append(f"2000,7,{start},{'' if end is None else end},{sex},{measure},{n},{y}")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(str(Path(sys.argv[1] if len(sys.argv) > 1 else "build/bin").resolve()))
