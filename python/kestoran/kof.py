"""Reader of the crude output file (.kof) that kesmodel writes.

The file is little-endian, every field four bytes, no padding:

    header  n_age_classes, age_class_bound[n], std_weight[n],
            n_mf_classes, mf_class_bound[m + 1]           12 + 8n + 4m bytes
    record  time, blood_volume, then three sex blocks (men, women, both)
                                                          8 + 12(n+1)(12+m) bytes
    block   examined, with_worms, mf_positive, lymphoedema_and_mf,
            hydrocele_and_mf, lymphoedema, hydrocele      int32[n+1] each
            worm mean, arithmetic mf mean, geometric mf mean,
            foi_worms mean, foi_larvae mean               float32[n+1] each
            mf-count frequencies                          (n+1) rows of m int32

Cell n of every array is the all-ages cell.  There is no record count: the
records follow the header up to the end of the file, and a file that ends
inside a record is damaged.
"""

from __future__ import annotations

import os
import stat
import warnings
from dataclasses import dataclass

import numpy as np
import pandas as pd

from kestoran.kof_check import header_problem, record_problem, suspect_records
from kestoran.kof_limits import CLASS_SENTINEL, MAX_CLASSES, UNFINISHED_MARK
from kestoran.runcontrol import RunControlError, read_schedule

SEXES = ("male", "female", "both")

# The seven counts in the order of the file, and the order in which the long
# table lists them (an index into the file's order).
FILE_COUNTS = (
    "examined",
    "with_worms",
    "mf_positive",
    "lymphoedema_and_mf",
    "hydrocele_and_mf",
    "lymphoedema",
    "hydrocele",
)
COUNTS = (
    "examined",
    "mf_positive",
    "with_worms",
    "hydrocele",
    "lymphoedema",
    "hydrocele_and_mf",
    "lymphoedema_and_mf",
)
MEANS = ("worm_mean", "mf_count_mean", "mf_count_geomean", "foi_worms", "foi_larvae")
SUMS = ("worm_sum", "mf_count_sum")
# Prevalence measure and the count that is its numerator.
PREVALENCES = (
    ("mf_prevalence", "mf_positive"),
    ("worm_prevalence", "with_worms"),
    ("hydrocele_prevalence", "hydrocele"),
    ("lymphoedema_prevalence", "lymphoedema"),
    ("hydrocele_mf_prevalence", "hydrocele_and_mf"),
    ("lymphoedema_mf_prevalence", "lymphoedema_and_mf"),
)

LONG_COLUMNS = ["scenario", "year", "sex", "age_start", "age_end", "measure", "value"]


class KofError(ValueError):
    """A crude output file that cannot be read: damaged or cut short."""


@dataclass
class CrudeOutput:
    """The content of a crude output file as arrays.

    `counts[r, s, c, j]` is count c (in the order of FILE_COUNTS) of sex s
    (0 men, 1 women, 2 both) in cell j (age classes 0..n-1, all ages n) of
    survey r; `means[r, s, k, j]` the k-th mean of the file (worm, arithmetic
    mf, geometric mf, foi worms, foi larvae), as 32-bit floats;
    `mf_count_freq[r, s, j, k]` the persons of cell j in mf-count class k.
    """

    path: str
    age_class_bound: np.ndarray  # n, exclusive upper bounds in completed years
    std_weight: np.ndarray  # n
    mf_class_bound: np.ndarray  # m + 1, the sentinel last
    time: np.ndarray  # surveys, calendar months (12 * year + month - 1)
    blood_volume: np.ndarray  # surveys, float32
    counts: np.ndarray  # surveys x 3 x 7 x (n + 1), int32
    means: np.ndarray  # surveys x 3 x 5 x (n + 1), float32
    mf_count_freq: np.ndarray  # surveys x 3 x (n + 1) x m, int32

    @property
    def n_age_classes(self) -> int:
        return int(self.age_class_bound.size)

    @property
    def n_mf_classes(self) -> int:
        return int(self.mf_class_bound.size) - 1

    @property
    def years(self) -> np.ndarray:
        """Survey times as years with fraction, two decimals (July 2000 is 2000.5)."""
        return np.array([survey_year(t) for t in self.time], dtype=np.float64)

    def count(self, name: str) -> np.ndarray:
        """Count `name` as an array surveys x 3 x (n + 1)."""
        return self.counts[:, :, FILE_COUNTS.index(name), :]

    def mf_count_measures(self) -> list[str]:
        """Measure names of the mf-count classes, from the class bounds."""
        bound = [int(b) for b in self.mf_class_bound]
        m = len(bound) - 1
        names = []
        for k in range(m):
            if k == m - 1:
                names.append(f"mf_count_{bound[k]}_plus")
            else:
                names.append(f"mf_count_{bound[k]}_to_{bound[k + 1] - 1}")
        return names


def survey_year(time: int) -> float:
    """A survey time in calendar months as the year with fraction of the tables:
    time / 12 with two decimals."""
    return float(f"{time / 12:.2f}")


def scenario_name(path: str | os.PathLike) -> str:
    """The run's name: the last path component up to its first '.'."""
    base = os.path.basename(os.fspath(path))
    return base.split(".", 1)[0]


def _damaged(path, what: str) -> KofError:
    return KofError(f"{path}: {what}")


def read_crude(path: str | os.PathLike) -> CrudeOutput:
    """Reads a whole crude output file into arrays (see CrudeOutput).

    Raises KofError naming the file and the record when the file ends inside
    its header or a survey record, was left by an unfinished run, or breaks a
    rule that every file of a complete run keeps (see kof_check); OSError
    when it cannot be read at all, or is not a regular file (a folder, a
    device such as /dev/zero that never ends, a pipe that may never be
    written): kesmodel writes regular files only.
    """
    path = os.fspath(path)
    # Opened without waiting, so that a named pipe with no writer is refused
    # rather than waited for; the check is on the file opened, not the name.
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0))
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise OSError(f"cannot read the crude output file {path}: it is not a regular file")
        f = os.fdopen(fd, "rb")
    except BaseException:
        os.close(fd)
        raise
    with f:
        data = f.read()
    size = len(data)

    def word(offset: int, what: str) -> int:
        if offset + 4 > size:
            raise _damaged(path, f"the file ends inside its header ({what}, byte {offset})")
        return int(np.frombuffer(data, dtype="<i4", count=1, offset=offset)[0])

    def words(offset: int, count: int, what: str) -> np.ndarray:
        if offset + 4 * count > size:
            raise _damaged(path, f"the file ends inside its header ({what}, byte {offset})")
        return np.frombuffer(data, dtype="<i4", count=count, offset=offset).astype(np.int32)

    n = word(0, "the number of age classes")
    if n == UNFINISHED_MARK:
        raise _damaged(path, "was left by a run that did not finish: it holds no result")
    not_crude = "not a crude output file of kesmodel, or its header is damaged: "
    if n < 0 or n > MAX_CLASSES:
        raise _damaged(path, not_crude + f"its class counts are impossible ({n} age classes)")
    age_bound = words(4, n, "the age-class bounds")
    std_weight = words(4 + 4 * n, n, "the standard weights")
    m = word(4 + 8 * n, "the number of mf-count classes")
    if m < 1 or m > MAX_CLASSES:
        raise _damaged(path, not_crude + f"its class counts are impossible ({m} mf-count classes)")
    mf_bound = words(8 + 8 * n, m + 1, "the mf-count class bounds")
    problem = header_problem(n, age_bound, std_weight, m, mf_bound)
    if problem:
        raise _damaged(path, not_crude + problem)
    head = 12 + 8 * n + 4 * m

    cells = n + 1
    block = cells * (12 + m)  # words of one sex block
    record_words = 2 + 3 * block
    record_bytes = 4 * record_words
    body = size - head
    n_records, rest = divmod(body, record_bytes)
    if rest:
        raise _damaged(
            path,
            f"the file ends inside survey record {n_records + 1} "
            f"(byte {head + n_records * record_bytes}: {rest} of its {record_bytes} bytes); "
            f"records 1 to {n_records} are complete",
        )

    ints = np.frombuffer(data, dtype="<i4", offset=head, count=n_records * record_words)
    floats = np.frombuffer(data, dtype="<f4", offset=head, count=n_records * record_words)
    ints = ints.reshape(n_records, record_words).astype(np.int32)
    floats = floats.reshape(n_records, record_words).astype(np.float32)

    blocks_i = ints[:, 2:].reshape(n_records, 3, block)
    blocks_f = floats[:, 2:].reshape(n_records, 3, block)
    counts = blocks_i[:, :, : 7 * cells].reshape(n_records, 3, 7, cells)
    means = blocks_f[:, :, 7 * cells : 12 * cells].reshape(n_records, 3, 5, cells)
    freq = blocks_i[:, :, 12 * cells :].reshape(n_records, 3, cells, m)

    time = ints[:, 0].copy()
    blood_volume = floats[:, 1].copy()
    for r in suspect_records(counts, means, freq, time, blood_volume, n):
        problem = record_problem(counts[r], means[r], freq[r], time[r], blood_volume[r], n)
        if not problem and r > 0 and time[r] <= time[r - 1]:
            problem = f"its survey time does not come after the {time[r - 1] / 12:.2f} of the record before"
        if not problem and r > 0 and blood_volume[r].view(np.uint32) != blood_volume[0].view(np.uint32):
            problem = (f"blood volume {float(blood_volume[r]):g} differs from the "
                       f"{float(blood_volume[0]):g} of the first record")
        if problem:
            raise _damaged(path, f"survey record {r + 1} (time {time[r] / 12:.2f}) is damaged: {problem}")

    _warn_if_cut_short(path, time)
    return CrudeOutput(
        path=path,
        age_class_bound=age_bound,
        std_weight=std_weight,
        mf_class_bound=mf_bound,
        time=time,
        blood_volume=blood_volume,
        counts=counts,
        means=means,
        mf_count_freq=freq,
    )


class CutShortWarning(UserWarning):
    """A crude output file holds only the first of the survey records that the
    run-control file beside it has: it may have been cut short on the border
    of a record, as by an interrupted copy, which its layout cannot show."""


def survey_record_months(schedule) -> list[int]:
    """The calendar months of the survey records that a complete run of the
    schedule writes, as kesmodel's calendar holds them: the survey list in its
    order, every entry whose month has come counted, one record in a month
    that an entry names."""
    start = 12 * schedule.start_year
    n_months = 12 * schedule.end_year - start
    surveys = [month - start for month in schedule.survey_months]
    months: list[int] = []
    done = 0
    for month in range(n_months + 1):
        if done >= len(surveys):
            break
        record = False
        while done < len(surveys) and surveys[done] <= month:
            record = record or surveys[done] == month
            done += 1
        if record:
            months.append(start + month)
    return months


def _warn_if_cut_short(path: str, time: np.ndarray) -> None:
    """Warns (CutShortWarning) when the run-control file beside the file, of
    its base name, has more surveys than the file holds records, and those it
    holds are its first."""
    folder, name = os.path.split(path)
    base = name.split(".", 1)[0]
    control = os.path.join(folder, base + ".kif")
    if not os.path.isfile(control):
        return
    try:
        due = survey_record_months(read_schedule(control))
    except (OSError, RunControlError, ValueError):
        return
    held = [int(t) for t in time]
    if len(held) < len(due) and held == due[: len(held)]:
        last = due[-1]
        warnings.warn(
            f"{path} holds {len(held)} survey record{'s' if len(held) != 1 else ''}, and its "
            f"run-control file {control} has {len(due)} surveys (the last in "
            f"{last // 12}/{last % 12 + 1:02d}): it may have been cut short, as by a copy that "
            f"was interrupted; kesreport --check holds a copy against its run-control file",
            CutShortWarning,
            stacklevel=3,
        )


def _shortest(values: np.ndarray) -> np.ndarray:
    """32-bit floats as the doubles that their shortest decimal form reads as,
    which is what a reader of the table's text gets (0.1, not 0.100000001)."""
    return values.astype(np.float32).astype(str).astype(np.float64)


def long_values(crude: CrudeOutput) -> tuple[list[str], np.ndarray]:
    """The measures of the long table and their values, an array
    surveys x 3 x (n + 1) x measures in the table's row order."""
    counts = crude.counts.astype(np.float64)  # surveys x 3 x 7 x cells
    by_name = {name: counts[:, :, i, :] for i, name in enumerate(FILE_COUNTS)}
    examined = by_name["examined"]
    means32 = crude.means  # surveys x 3 x 5 x cells, in the order of MEANS

    columns: list[np.ndarray] = [by_name[name] for name in COUNTS]
    freq = crude.mf_count_freq.astype(np.float64)  # surveys x 3 x cells x m
    columns += [freq[:, :, :, k] for k in range(crude.n_mf_classes)]
    columns += [_shortest(means32[:, :, k, :]) for k in range(len(MEANS))]
    # Sums recovered from the means, in double precision.
    worm_mean = means32[:, :, 0, :].astype(np.float64)
    mf_mean = means32[:, :, 1, :].astype(np.float64)
    columns.append(worm_mean * examined)
    columns.append(mf_mean * by_name["mf_positive"])
    with np.errstate(divide="ignore", invalid="ignore"):
        for _, numerator in PREVALENCES:
            columns.append(np.where(examined > 0, by_name[numerator] / examined, np.nan))

    measures = list(COUNTS) + crude.mf_count_measures() + list(MEANS) + list(SUMS)
    measures += [name for name, _ in PREVALENCES]
    return measures, np.stack(columns, axis=-1)


def long_table(crude: CrudeOutput, scenario: str) -> pd.DataFrame:
    """The long table of a crude output file (the columns of run.csv)."""
    measures, values = long_values(crude)
    n_surveys = crude.time.size
    n = crude.n_age_classes
    cells = n + 1
    n_measures = len(measures)

    bound = crude.age_class_bound.astype(np.int64)
    age_start = np.concatenate([[0], bound[:-1], [0]]) if n else np.array([0], dtype=np.int64)
    age_end = pd.array(list(bound) + [pd.NA], dtype="Int64")

    per_cell = n_measures
    per_sex = cells * per_cell
    per_survey = 3 * per_sex
    rows = n_surveys * per_survey

    year = np.repeat(crude.years, per_survey)
    sex = np.tile(np.repeat(np.array(SEXES, dtype=object), per_sex), n_surveys)
    cell_index = np.tile(np.repeat(np.arange(cells), per_cell), 3 * n_surveys)
    measure = np.tile(np.array(measures, dtype=object), 3 * cells * n_surveys)

    return pd.DataFrame(
        {
            "scenario": np.full(rows, scenario, dtype=object),
            "year": year,
            "sex": sex,
            "age_start": age_start.astype(np.int64)[cell_index],
            "age_end": age_end.take(cell_index) if rows else pd.array([], dtype="Int64"),
            "measure": measure,
            "value": values.reshape(-1),
        },
        columns=LONG_COLUMNS,
    )


def read_kof(path: str | os.PathLike, scenario: str | None = None) -> pd.DataFrame:
    """Reads a crude output file into the long table of `kesreport --csv`.

    Columns `scenario, year, sex, age_start, age_end, measure, value`, one row
    per survey, sex (male, female, both), age class (then all ages) and
    measure, in the order of run.csv. `scenario` defaults to the file's name
    up to its first '.' (`runs/mda.kof` gives `mda`). `age_end` is empty
    (<NA>) on the all-ages rows and a prevalence is NaN where nobody was
    examined.

    Raises KofError, naming the file and the record, for a damaged file or
    one that ends inside its header or a survey record.
    """
    crude = read_crude(path)
    return long_table(crude, scenario if scenario is not None else scenario_name(path))


def read_long_csv(path: str | os.PathLike) -> pd.DataFrame:
    """Reads a long table (run.csv, draws.csv) with the column types that
    read_kof gives: `age_end` nullable integers, `value` floats read back
    exactly as written."""
    table = pd.read_csv(
        path,
        dtype={"scenario": str, "sex": str, "measure": str, "value": np.float64},
        float_precision="round_trip",
        keep_default_na=False,
        na_values={"value": [""], "age_end": [""]},
    )
    table["age_end"] = table["age_end"].astype("Int64")
    return table
