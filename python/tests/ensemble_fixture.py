"""A small ensemble for the tests: draws of the test scenario and of a variant
with vector control, made by kesmodel --draws; and an independent reckoning
of its summary.csv from its draws.csv by the rules of docs/tables.md."""

import shutil
import warnings
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd

from conftest import EXAMPLES
from kestoran.kof import MEANS

INPUTS = ("test_parameters.txt", "test_drugs.txt")
PERCENTILES = (("p2.5", 2.5), ("p25", 25), ("p50", 50), ("p75", 75), ("p97.5", 97.5))



def scenario_files(work: Path) -> dict:
    """Run-control files of the two scenarios in `work`, with their inputs."""
    for name in ("test.kif",) + INPUTS:
        shutil.copy(EXAMPLES / name, work / name)
    lines = (EXAMPLES / "test.kif").read_text().splitlines()
    at = lines.index("/ number of vector-control periods") + 1
    assert lines[at] == "0"
    lines[at : at + 1] = ["1", "/ vector control: from, to, percentage", "2000 10 2005 9 50"]
    (work / "test_vc.kif").write_text("\n".join(lines) + "\n")
    return {"test": work / "test.kif", "test_vc": work / "test_vc.kif"}


def summarise(draws: pd.DataFrame) -> pd.DataFrame:
    """summary.csv of `draws` (rows in any order): the distribution over the
    draws of every cell and measure, the probabilities of elimination per
    survey and the first surveys from which the draws stay below 1 %."""
    keys = ["scenario", "year", "sex", "age_start", "age_end", "measure"]
    d = draws.assign(age_end=draws.age_end.astype(float))  # NaN keys stay keys
    # The statistics of the 32-bit means are taken over the 32-bit values
    # themselves, of which draws.csv writes the shortest decimal form.
    means = d.measure.isin(MEANS)
    d.loc[means, "value"] = d.loc[means, "value"].astype(np.float32).astype(np.float64)
    wide = d.set_index(keys + ["draw"]).value.unstack("draw")
    v = wide.to_numpy()
    n = (~np.isnan(v)).sum(axis=1)
    # Percentiles of the values of each row (type 7), NaN sorted last.
    vs = np.sort(v, axis=1)
    rows_at = np.arange(len(v))
    with warnings.catch_warnings():  # rows in which no draw has a value
        warnings.simplefilter("ignore", RuntimeWarning)
        stats = {"draws": n.astype(float), "mean": np.nanmean(v, axis=1)}
        for name, p in PERCENTILES:
            h = np.maximum(n - 1, 0) * p / 100
            j = np.floor(h).astype(int)
            f = h - j
            up = np.minimum(j + 1, np.maximum(n - 1, 0))
            lo_v, up_v = vs[rows_at, j], vs[rows_at, up]
            value = np.where(f == 0, lo_v, lo_v + f * (up_v - lo_v))
            stats[name] = np.where(n > 0, value, np.nan)
    dist = pd.DataFrame(stats, index=wide.index).stack(dropna=False).rename("value").reset_index()
    dist = dist.rename(columns={dist.columns[-2]: "statistic"})
    rows = []
    for scenario, sd in draws.groupby("scenario", sort=False):
        n_draws = sd.draw.nunique()
        whole = sd[(sd.sex == "both") & sd.age_end.isna()]
        w = whole.pivot_table(index=["year", "draw"], columns="measure", values="value")
        ok = w.examined > 0
        below = ((100 * w.mf_positive < w.examined) & ok).unstack("draw")  # years x draws
        stays = below[::-1].cummin()[::-1]
        base = dict(scenario=scenario, sex="both", age_start=0, age_end=np.nan)
        conditions = [
            ("mf_prevalence", "prob_below_1pct", below),
            ("mf_prevalence", "prob_stays_below_1pct", stays),
            ("mf_positive", "prob_zero", ((w.mf_positive == 0) & ok).unstack("draw")),
            ("with_worms", "prob_zero", ((w.with_worms == 0) & ok).unstack("draw")),
        ]
        for measure, statistic, met in conditions:
            for year, count in met.sum(axis=1).items():
                rows.append(dict(base, year=year, measure=measure, statistic=statistic,
                                 value=count / n_draws))
        for x in (50, 90, 95):
            years = [y for y, c in stays.sum(axis=1).items() if 100 * c >= x * n_draws]
            rows.append(dict(base, year=np.nan, measure="mf_prevalence",
                             statistic=f"first_year_{x}pct_below_1pct",
                             value=years[0] if years else np.nan))
    out = pd.concat([dist, pd.DataFrame(rows)], ignore_index=True)
    out["age_end"] = out["age_end"].astype("Int64")
    return out[keys + ["statistic", "value"]]


def make_ensemble(kesmodel: Path, folder: Path, n_draws: int = 6) -> Path:
    """`kesmodel --draws` of the two scenarios into `folder`."""
    work = folder.parent / (folder.name + ".work")
    work.mkdir(parents=True)
    kifs = scenario_files(work)
    subprocess.run([str(kesmodel), "--draws", str(n_draws), "--quiet", "--tables", "all",
                    "--out", str(folder), *kifs],
                   cwd=work, check=True, capture_output=True)
    return folder
