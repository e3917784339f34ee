"""The schedule of a run-control file (.kif): surveys, vector-control periods,
treatment rounds and the time span, for marking them on figures and listing
them on the report page.

Lines that begin with '/' or '.' are comments; every other line, a blank one
too, is a data line, read in a fixed order.  Values are read from the start
of a data line like C's scanf: as many as are there, the rest 0.  Dates are
kept as calendar months, 12 * year + month - 1, the unit of the survey times
of the crude output file.  A UTF-8 byte-order mark that an editor put before
the first line is skipped with a warning (ByteOrderMarkWarning), as kesmodel
skips it.
"""

from __future__ import annotations

import os
import re
import warnings
from dataclasses import dataclass, field

_INT = re.compile(r"\s*([+-]?\d+)")
_FLOAT = re.compile(r"\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)")
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"


class RunControlError(ValueError):
    """A run-control file that ends before its schedule is complete."""


class ByteOrderMarkWarning(UserWarning):
    """An input file that begins with a UTF-8 byte-order mark, which is skipped."""


@dataclass
class Round:
    month: int  # calendar month, 12 * year + month - 1
    coverage: float
    drug: int
    selective: int

    @property
    def year(self) -> float:
        return self.month / 12


@dataclass
class VectorControl:
    start: int  # calendar months, both included
    end: int
    percentage: float  # by which transmission is reduced


@dataclass
class Schedule:
    path: str
    parameter_file: str
    drug_file: str
    survey_months: list[int] = field(default_factory=list)
    cohort_mode: int = 0
    vector_control: list[VectorControl] = field(default_factory=list)
    compliance_mode: int = 0
    rounds: list[Round] = field(default_factory=list)
    start_year: int = 0
    end_year: int = 0
    initial_size: int = 0
    settings: list[str] = field(default_factory=list)  # programme settings by name
    # Their values, as written: one list of words per line of the setting.
    setting_values: dict[str, list[list[str]]] = field(default_factory=dict)

    @property
    def stops_mda(self) -> bool:
        """Whether the programme may cancel rounds (stop_mda)."""
        return "stop_mda" in self.settings

    def round_ages(self, number: int) -> tuple[int, int | None]:
        """The ages (completed years, both included; None: no upper limit)
        that round `number` (from 1) treats: its round_ages line, else
        treat_ages, else every age (kesmodel has checked the values)."""
        def ages(words):
            try:
                low = int(words[0])
                high = int(words[1]) if len(words) > 1 else None
            except (IndexError, ValueError):
                return None
            return low, high

        for words in self.setting_values.get("round_ages", []):
            if words and words[0] == str(number) and ages(words[1:]) is not None:
                return ages(words[1:])
        for words in self.setting_values.get("treat_ages", []):
            if ages(words) is not None:
                return ages(words)
        return 0, None


def scan(line: str, kinds: str) -> list:
    """Values of `kinds` ("d" int, "f" float) from the start of `line`, as many
    as scanf would convert; the missing ones are 0."""
    values: list = []
    pos = 0
    for kind in kinds:
        match = (_INT if kind == "d" else _FLOAT).match(line, pos)
        if not match:
            break
        values.append(int(match.group(1)) if kind == "d" else float(match.group(1)))
        pos = match.end()
    values += [0] * (len(kinds) - len(values))
    return values


class _Lines:
    def __init__(self, path: str):
        self.path = path
        with open(path, "rb") as f:
            data = f.read()
        if data.startswith(_BYTE_ORDER_MARK):
            data = data[len(_BYTE_ORDER_MARK):]
            warnings.warn(f"{path}:1: the file begins with a UTF-8 byte-order mark, which is skipped",
                          ByteOrderMarkWarning, stacklevel=3)
        self.lines = data.decode("latin-1").splitlines()
        self.number = 0

    def next(self, what: str) -> str:
        while self.number < len(self.lines):
            line = self.lines[self.number]
            self.number += 1
            if not line.startswith(("/", ".")):
                return line
        raise RunControlError(f"{self.path}:{self.number + 1}: end of file where {what} was expected")


def month_number(year: int, month: int) -> int:
    return 12 * year + month - 1


def read_schedule(path: str | os.PathLike) -> Schedule:
    """Reads the schedule of a run-control file.  Raises RunControlError,
    naming the file and the line, when the file ends too early."""
    path = os.fspath(path)
    lines = _Lines(path)
    parameter_file = lines.next("the parameter file's name")
    drug_file = lines.next("the drug file's name")
    s = Schedule(path=path, parameter_file=parameter_file, drug_file=drug_file)
    lines.next("the smear-count distribution")
    lines.next("the blood volume")
    n_surveys, s.cohort_mode, _ = scan(lines.next("the number of surveys"), "ddd")
    (regular,) = scan(lines.next("the survey schedule"), "d")
    if regular:
        year, month, interval = scan(lines.next("the date and interval of the surveys"), "ddd")
        first = month_number(year, month)
        s.survey_months = [first + i * interval for i in range(max(n_surveys, 0))]
    else:
        for i in range(1, n_surveys + 1):
            year, month = scan(lines.next(f"the date of survey {i}"), "dd")
            s.survey_months.append(month_number(year, month))
    lines.next("the detailed-output columns")
    (n_vc,) = scan(lines.next("the number of vector-control periods"), "d")
    for i in range(1, n_vc + 1):
        y1, m1, y2, m2, pct = scan(lines.next(f"vector-control period {i}"), "ddddf")
        s.vector_control.append(VectorControl(month_number(y1, m1), month_number(y2, m2), pct))
    n_rounds, s.compliance_mode = scan(lines.next("the number of rounds"), "dd")
    if n_rounds > 0:
        (regular,) = scan(lines.next("the round schedule"), "d")
        if regular:
            coverage, drug, selective = scan(lines.next("the coverage, drug and selection of the rounds"), "fdd")
            year, month, interval = scan(lines.next("the date and interval of the rounds"), "ddd")
            first = month_number(year, month)
            s.rounds = [Round(first + i * interval, coverage, drug, selective) for i in range(n_rounds)]
        else:
            for i in range(1, n_rounds + 1):
                year, month, coverage, drug, selective = scan(lines.next(f"round {i}"), "ddfdd")
                s.rounds.append(Round(month_number(year, month), coverage, drug, selective))
    (s.start_year,) = scan(lines.next("the start year"), "d")
    (s.end_year,) = scan(lines.next("the end year"), "d")
    (s.initial_size,) = scan(lines.next("the initial population size"), "d")
    s.settings, s.setting_values = _settings(lines)
    return s


def _settings(lines: _Lines) -> tuple[list[str], dict[str, list[list[str]]]]:
    """The names of the programme settings, the named lines after the age
    classes, and the words after each name; none when the file ends before
    them."""
    try:
        for what in ("mf-count class", "age class"):
            (n,) = scan(lines.next(f"the number of {what}es"), "d")
            for i in range(1, n + 1):
                lines.next(f"{what} {i}")
    except RunControlError:
        return [], {}
    names: list[str] = []
    values: dict[str, list[list[str]]] = {}
    while lines.number < len(lines.lines):
        line = lines.lines[lines.number]
        lines.number += 1
        words = [] if line.startswith(("/", ".")) else line.split()
        if words:
            names.append(words[0])
            values.setdefault(words[0], []).append(words[1:])
    return names, values


def read_drug_names(path: str | os.PathLike) -> list[str]:
    """The names of the drugs of a drug file, in order (drug 1 first): the
    first of the eight data lines of each; as many as the file holds."""
    lines = _Lines(os.fspath(path))
    names: list[str] = []
    try:
        (n,) = scan(lines.next("the number of drugs"), "d")
        lines.next("the drug-memory switch")
        for d in range(1, max(n, 0) + 1):
            names.append(lines.next(f"the name of drug {d}").strip())
            for _ in range(7):
                lines.next(f"the effects of drug {d}")
    except RunControlError:
        pass
    return names
