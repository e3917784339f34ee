"""The treatment rounds that a run held, for marking them on the figures and
listing them on the report page.

A run-control file plans rounds; a run holds only some of them.  The calendar
waits for each round in turn, from January of the start year to January of
the end year: a round before the start, or one that does not come after the
round before it, is never held, nor any round after it, and rounds after the
end are not held either.  Under a programme that stops MDA a held round may
also be cancelled.  A run with programme settings writes every round it holds,
given or cancelled, to its side file `<base>.mda.csv`; where that file is
found it says which rounds were given, elsewhere the schedule does (which
knows nothing of cancelled rounds).
"""

from __future__ import annotations

import csv
import os
import re
from dataclasses import dataclass
from pathlib import Path

from kestoran.runcontrol import Schedule

ROUNDS_HEADER = ["scenario", "year", "round", "drug", "status", "population", "eligible", "treated",
                 "coverage", "effective"]
_NUMBER = re.compile(r"[0-9]{1,9}")


class RoundsFileError(ValueError):
    """A side file of rounds that cannot be read, or that is not of the run."""


@dataclass(frozen=True)
class HeldRound:
    """One round that a run held, or the draws of an ensemble held."""

    number: int  # from 1, the round's place in the run-control file
    month: int  # calendar month, 12 * year + month - 1
    given: int  # draws that gave it (for a run 1 or 0)
    cancelled: int  # draws in which the programme cancelled it
    draws: int  # draws of the scenario (1 for a run)
    # The share of the whole population it treated, where given (the mean
    # over the draws that gave it); None when only the schedule is known.
    coverage_of_all: float | None = None

    @property
    def year(self) -> float:
        return self.month / 12

    @property
    def in_every_draw(self) -> bool:
        return self.given == self.draws


@dataclass
class ScenarioRounds:
    """The rounds a scenario held, in order, and where that is known from:
    "side files" (given and cancelled, from `.mda.csv`) or "schedule" (the
    run-control file: every round the calendar reaches counts as given)."""

    held: list[HeldRound]
    known_from: str

    def given(self) -> list[HeldRound]:
        return [r for r in self.held if r.given > 0]

    def by_number(self) -> dict[int, HeldRound]:
        return {r.number: r for r in self.held}


def held_by_schedule(schedule: Schedule, draws: int = 1) -> ScenarioRounds:
    """The rounds that the calendar of `schedule` reaches, each given."""
    first, last = 12 * schedule.start_year, 12 * schedule.end_year
    held = []
    before = None
    for number, r in enumerate(schedule.rounds, start=1):
        # One that is passed already when its turn comes holds up all that
        # follow; past the end, those that follow are later still.
        if r.month < first or r.month > last or (before is not None and r.month <= before):
            break
        held.append(HeldRound(number, r.month, draws, 0, draws))
        before = r.month
    return ScenarioRounds(held, "schedule")


def side_file_of(kof: str | os.PathLike) -> Path:
    """The side file of rounds beside a crude output file: run.kof gives
    run.mda.csv."""
    kof = Path(kof)
    base = kof.name[:-4] if kof.name.endswith(".kof") else kof.name
    return kof.with_name(base + ".mda.csv")


def read_rounds_file(path: str | os.PathLike) -> list[tuple[int, int, bool, float | None]]:
    """The rounds of a side file: (number, month, given, coverage of the
    whole population or None) in the file's order. Raises RoundsFileError
    naming the file and the line of the first fault."""
    path = Path(path)
    try:
        # The scenario column, a file's name, is not read: any bytes will do.
        with open(path, newline="", encoding="utf-8", errors="replace") as f:
            rows = list(csv.reader(f))
    except csv.Error as err:
        raise RoundsFileError(f"{path}: not a table of rounds ({err})") from err
    if not rows or rows[0] != ROUNDS_HEADER:
        raise RoundsFileError(f"{path}:1: the header is not \"{','.join(ROUNDS_HEADER)}\"")
    out = []
    for line, row in enumerate(rows[1:], start=2):
        if len(row) != len(ROUNDS_HEADER):
            raise RoundsFileError(f"{path}:{line}: {len(row)} fields, not {len(ROUNDS_HEADER)}")
        try:
            year = float(row[1])
            if not abs(year) < 1e6:
                raise ValueError
        except ValueError:
            raise RoundsFileError(f"{path}:{line}: the year \"{row[1]}\" is not a year") from None
        if not _NUMBER.fullmatch(row[2]) or int(row[2]) < 1:
            raise RoundsFileError(f"{path}:{line}: the round \"{row[2]}\" is not a round's number")
        if row[4] not in ("given", "cancelled"):
            raise RoundsFileError(
                f"{path}:{line}: the status \"{row[4]}\" is neither given nor cancelled")
        try:
            coverage = float(row[8]) if row[4] == "given" else None
        except ValueError:
            raise RoundsFileError(f"{path}:{line}: the coverage \"{row[8]}\" is not a share") from None
        out.append((int(row[2]), round(year * 12), row[4] == "given", coverage))
    return out


def _check_against(path: Path, rounds, schedule: Schedule | None) -> None:
    """A side file whose rounds the run-control file does not plan on those
    dates is another run's (left over from an earlier run, say)."""
    if schedule is None:
        return
    for number, month, *_ in rounds:
        planned = schedule.rounds[number - 1].month if number <= len(schedule.rounds) else None
        if planned != month:
            where = "does not plan it" if planned is None else f"plans it in {_date(planned)}"
            raise RoundsFileError(
                f"{path}: round {number} in {_date(month)}, where {schedule.path} {where}: "
                "the file is not of this run")


def _date(month: int) -> str:
    return f"{month // 12}/{month % 12 + 1:02d}"


def rounds_of_run(kof: str | os.PathLike, schedule: Schedule | None) -> ScenarioRounds | None:
    """The rounds of one run: from its side file when there is one, else from
    its schedule; None when neither is known."""
    side = side_file_of(kof)
    if side.is_file():
        rounds = read_rounds_file(side)
        _check_against(side, rounds, schedule)
        return ScenarioRounds([HeldRound(n, m, int(g), int(not g), 1, c) for n, m, g, c in rounds],
                              "side files")
    if schedule is not None:
        return held_by_schedule(schedule)
    return None


def rounds_of_draws(files: list[Path], schedule: Schedule | None) -> ScenarioRounds:
    """The rounds of an ensemble's scenario from the side files of all its
    draws: per round, the draws that gave it and those that cancelled it."""
    months: dict[int, int] = {}
    given: dict[int, int] = {}
    cancelled: dict[int, int] = {}
    treated: dict[int, float] = {}
    for path in files:
        rounds = read_rounds_file(path)
        _check_against(path, rounds, schedule)
        for number, month, was_given, coverage in rounds:
            if months.setdefault(number, month) != month:
                raise RoundsFileError(
                    f"{path}: round {number} in {_date(month)}, where {files[0]} has it in "
                    f"{_date(months[number])}: the draws are not of one run-control file")
            given[number] = given.get(number, 0) + int(was_given)
            cancelled[number] = cancelled.get(number, 0) + int(not was_given)
            treated[number] = treated.get(number, 0.0) + (coverage or 0.0)
    held = [HeldRound(n, months[n], given[n], cancelled[n], len(files),
                      treated[n] / given[n] if given[n] else None) for n in sorted(months)]
    return ScenarioRounds(held, "side files")
