"""What every crude output file of a complete run satisfies, checked before
its numbers are used, so that a damaged file, or a file of another kind, is
refused rather than read into a table that looks right.  The same rules as
the report program's, in the same order and words, with its limits
(kof_limits, written from the report program's own):

Header: 0 to 1000 age classes and 1 to 1000 mf-count classes; age-class
bounds ascending from 1 year on, below the end mark 2147483647; weights 0 to
10^9; mf-count class bounds ascending from 0 or 1 on, then the end mark.

Every record: survey times ascending from record to record within the years
0 to 9999, and the same finite blood volume above 0 in each.  In every cell
of every sex: no
count negative nor above the examined; persons with a disease and mf among
both the diseased and the mf-positive; the mf-count classes holding the
examined, the mf-negative in the first class; the both-sexes counts the men's
plus the women's, and every all-ages cell the sum of its age classes (the
sums behind the means too, to within 32-bit rounding).  The worm and mf means
finite, not negative, 0 exactly where their counts are 0; the forces of
infection 0 where nobody was examined.
"""

from __future__ import annotations

import math

import numpy as np

from kestoran.kof_limits import (CLASS_SENTINEL, MAX_AGE_BOUND, MAX_AGE_CLASSES, MAX_MF_CLASSES,
                                 MAX_WEIGHT, MAX_YEAR)

SENTINEL = CLASS_SENTINEL
SEX_NAMES = ("men", "women", "both sexes")

# Indices into the file's counts and means (see kof.FILE_COUNTS).
EXAMINED, WORMS, POSITIVE, LYMPH_MF, HYDRO_MF, LYMPH, HYDRO = range(7)
WORM_MEAN, MF_MEAN, MF_GEOMEAN, FOI_WORMS, FOI_LARVAE = range(5)

COUNT_NAMES = ("examined", "with mature worms", "mf-positive", "with lymphoedema and mf",
               "with hydrocele and mf", "with lymphoedema", "with hydrocele")
# The means, the count that divides each, whether geometric, and their names.
MEAN_SUMS = (
    (WORM_MEAN, EXAMINED, False, "the mean worm count"),
    (MF_MEAN, POSITIVE, False, "the arithmetic mean mf count"),
    (MF_GEOMEAN, POSITIVE, True, "the geometric mean mf count"),
    (FOI_WORMS, EXAMINED, False, "the force of infection (worms)"),
    (FOI_LARVAE, EXAMINED, False, "the force of infection (larvae)"),
)


def header_problem(n: int, age_bound, std_weight, m: int, mf_bound) -> str:
    """What is wrong with a header whose class counts are possible, or ""."""
    if n > MAX_AGE_CLASSES:
        return f"{n} age classes, more than the {MAX_AGE_CLASSES} a run may have"
    if m > MAX_MF_CLASSES:
        return f"{m} mf-count classes, more than the {MAX_MF_CLASSES} a run may have"
    for j in range(n):
        b = int(age_bound[j])
        if b < 1 or b > MAX_AGE_BOUND:
            return f"age-class bound {b} is outside 1 to {MAX_AGE_BOUND} years"
        if j > 0 and b <= int(age_bound[j - 1]):
            return f"age-class bounds {int(age_bound[j - 1])} and {b} do not ascend"
        w = int(std_weight[j])
        if w < 0 or w > MAX_WEIGHT:
            return f"age-class weight {w} is outside 0 to {MAX_WEIGHT}"
    if int(mf_bound[0]) < 0:
        return f"the first mf-count class bound {int(mf_bound[0])} is negative"
    if int(mf_bound[0]) > 1:
        return f"the first mf-count class bound {int(mf_bound[0])} is above 1"
    for k in range(1, m):
        if int(mf_bound[k]) <= int(mf_bound[k - 1]):
            return f"mf-count class bounds {int(mf_bound[k - 1])} and {int(mf_bound[k])} do not ascend"
    if int(mf_bound[m]) != SENTINEL:
        return f"the mf-count class bounds end with {int(mf_bound[m])}, not the end mark {SENTINEL}"
    return ""


def _cell_name(s: int, j: int, n: int) -> str:
    return f"{SEX_NAMES[s]}, " + ("all ages" if j == n else f"age class {j + 1}")


def _g(x) -> str:
    return f"{float(x):g}"


def _cell_problem(counts, means, freq, s: int, j: int) -> str:
    """The first thing wrong in one cell (arrays of one record), or ""."""
    c = counts[s, :, j].astype(np.int64)
    e, pos = c[EXAMINED], c[POSITIVE]
    if e < 0:
        return f"examined count {e} is negative"
    limits = [
        (WORMS, e, "examined"), (POSITIVE, e, "examined"), (LYMPH, e, "examined"),
        (HYDRO, e, "examined"), (LYMPH_MF, c[LYMPH], "with lymphoedema"),
        (LYMPH_MF, pos, "mf-positive"), (HYDRO_MF, c[HYDRO], "with hydrocele"),
        (HYDRO_MF, pos, "mf-positive"),
    ]
    for k, limit, of in limits:
        if c[k] < 0:
            return f"{COUNT_NAMES[k]} count {c[k]} is negative"
        if c[k] > limit:
            return f"{c[k]} {COUNT_NAMES[k]} of {limit} {of}"
    f = freq[s, j].astype(np.int64)
    for k, v in enumerate(f):
        if v < 0:
            return f"mf-count class {k + 1} holds a negative count {v}"
    if f.sum() != e:
        return f"its mf-count classes hold {f.sum()} persons, not the {e} examined"
    if f[0] < e - pos:
        return f"the first mf-count class holds {f[0]} persons, fewer than the {e - pos} mf-negative"
    mu = means[s, :, j]
    for k, count, counted, what in ((WORM_MEAN, c[WORMS], "with worms", "mean worm count"),
                                    (MF_MEAN, pos, "mf-positive", "arithmetic mean mf count"),
                                    (MF_GEOMEAN, pos, "mf-positive", "geometric mean mf count")):
        x = mu[k]
        if not np.isfinite(x) or np.signbit(x):
            return f"{what} {_g(x)} is not a finite mean of 0 or more"
        if (count == 0) != (x == 0):
            return f"{what} {_g(x)} does not fit {count} {counted}"
    if e == 0 and (mu[FOI_WORMS].view(np.uint32) != 0 or mu[FOI_LARVAE].view(np.uint32) != 0):
        return f"forces of infection {_g(mu[FOI_WORMS])} and {_g(mu[FOI_LARVAE])} where nobody was examined"
    return ""


def _sum_problem(table, what: str, n: int) -> str:
    """table: 3 x cells x width int64.  Both sexes the men's plus the women's,
    every all-ages cell the sum of the age classes."""
    both = table[0] + table[1]
    wrong = np.argwhere(both != table[2])
    if wrong.size:
        j, k = wrong[0]
        return (f"{_cell_name(2, int(j), n)}: {what} {table[2, j, k]} is not the men's "
                f"{table[0, j, k]} plus the women's {table[1, j, k]}")
    for s in range(3):
        parts = table[s, :n].sum(axis=0)
        for k in range(table.shape[2]):
            if parts[k] != table[s, n, k]:
                return f"{_cell_name(s, n, n)}: {what} {table[s, n, k]} is not the sum {parts[k]} of the age classes"
    return ""


def _sums_behind(counts, means):
    """For each mean of MEAN_SUMS, the sums behind it: record(s) x 3 x cells."""
    out = []
    with np.errstate(all="ignore"):
        for k, divisor, geometric, _ in MEAN_SUMS:
            d = counts[..., divisor, :].astype(np.float64)
            d = np.where(d == 0, 1.0, d)
            x = means[..., k, :].astype(np.float64)
            out.append((np.log1p(x) if geometric else x) * d)
    return out


def _differ(whole, parts, scale, tolerance):
    with np.errstate(all="ignore"):
        nan = np.isnan(whole) | np.isnan(parts)
        inf = np.isinf(whole) | np.isinf(parts) | np.isinf(scale)
        return nan | (~inf & (np.abs(whole - parts) > tolerance * scale + 1e-30))


def _mean_sum_problem(counts, means, n: int) -> str:
    tolerance = (n + 2) * 2.0 ** -21
    for sums, (_, _, _, what) in zip(_sums_behind(counts, means), MEAN_SUMS):
        men, women = sums[0], sums[1]
        bad = _differ(sums[2], men + women, np.abs(men) + np.abs(women), tolerance)
        if bad.any():
            return f"{_cell_name(2, int(np.argmax(bad)), n)}: {what} does not fit the men's and the women's"
        for s in range(3):
            parts = np.sum(sums[s, :n]) if n else 0.0
            scale = np.sum(np.abs(sums[s, :n])) if n else 0.0
            if _differ(sums[s, n], parts, scale, tolerance):
                return f"{_cell_name(s, n, n)}: {what} does not fit those of the age classes"
    return ""


def record_problem(counts, means, freq, time, blood_volume, n: int) -> str:
    """What is wrong within one record (its arrays), or "" (the report
    program's order of checks, so that the same fault is named)."""
    if not math.isfinite(float(blood_volume)) or not blood_volume > 0:
        return f"blood volume {_g(blood_volume)} is not a finite volume above 0"
    if time < 0 or time > 12 * MAX_YEAR + 11:
        return f"survey time {int(time)} lies outside the years 0 to {MAX_YEAR}"
    for s in range(3):
        for j in range(n + 1):
            p = _cell_problem(counts, means, freq, s, j)
            if p:
                return f"{_cell_name(s, j, n)}: {p}"
    c64 = counts.astype(np.int64)
    for k, what in enumerate(COUNT_NAMES):
        p = _sum_problem(c64[:, k, :, None], what, n)
        if p:
            return p
    p = _sum_problem(freq.astype(np.int64), "mf-count class frequency", n)
    if p:
        return p
    return _mean_sum_problem(counts, means, n)


def suspect_records(counts, means, freq, time, blood_volume, n: int) -> np.ndarray:
    """Indices of the records that may break a rule (a quick test of all
    records at once; each is then looked at one by one)."""
    if counts.shape[0] == 0:
        return np.zeros(0, dtype=np.int64)
    c = counts.astype(np.int64)
    e, pos = c[:, :, EXAMINED], c[:, :, POSITIVE]
    bad = (e < 0)
    for k in (WORMS, POSITIVE, LYMPH, HYDRO):
        bad |= (c[:, :, k] < 0) | (c[:, :, k] > e)
    for k, d in ((LYMPH_MF, LYMPH), (HYDRO_MF, HYDRO)):
        bad |= (c[:, :, k] < 0) | (c[:, :, k] > c[:, :, d]) | (c[:, :, k] > pos)
    f = freq.astype(np.int64)
    bad |= (f < 0).any(axis=-1) | (f.sum(axis=-1) != e) | (f[..., 0] < e - pos)
    for k, count in ((WORM_MEAN, c[:, :, WORMS]), (MF_MEAN, pos), (MF_GEOMEAN, pos)):
        x = means[:, :, k]
        bad |= ~np.isfinite(x) | np.signbit(x) | ((count == 0) != (x == 0))
    bits = means.view(np.uint32)
    bad |= (e == 0) & ((bits[:, :, FOI_WORMS] != 0) | (bits[:, :, FOI_LARVAE] != 0))
    bad = bad.any(axis=(1, 2))
    for table in [c[:, :, k, :, None] for k in range(7)] + [f]:
        bad |= (table[:, 0] + table[:, 1] != table[:, 2]).any(axis=(1, 2))
        bad |= (table[:, :, :n].sum(axis=2) != table[:, :, n]).any(axis=(1, 2))
    tolerance = (n + 2) * 2.0 ** -21
    for sums in _sums_behind(counts, means):
        men, women = sums[:, 0], sums[:, 1]
        bad |= _differ(sums[:, 2], men + women, np.abs(men) + np.abs(women), tolerance).any(axis=1)
        parts = sums[:, :, :n].sum(axis=2)
        scale = np.abs(sums[:, :, :n]).sum(axis=2)
        bad |= _differ(sums[:, :, n], parts, scale, tolerance).any(axis=1)
    volume = blood_volume.astype(np.float32)
    bad |= ~np.isfinite(volume) | ~(volume > 0)
    bad |= (time < 0) | (time > 12 * MAX_YEAR + 11)
    bad[1:] |= time[1:] <= time[:-1]
    bad[1:] |= volume[1:].view(np.uint32) != volume[0].view(np.uint32)
    return np.flatnonzero(bad)
