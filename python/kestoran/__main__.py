"""Command line: figures and a report page of a run or an ensemble.

    python3 -m kestoran plot DIR_OR_KOF -o FOLDER [--survey YEAR] [--kif FILE]
    python3 -m kestoran report DIR_OR_KOF -o PAGE.html [--survey YEAR] [--kif FILE]
"""

from __future__ import annotations

import argparse
import sys

from kestoran import __version__


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m kestoran",
        description="Figures and a report page of a KESTORAN run (a .kof file) or ensemble (a folder).",
    )
    parser.add_argument("--version", action="version", version=f"kestoran {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def common(p):
        p.add_argument("source", metavar="DIR_OR_KOF",
                       help="an ensemble folder (kesmodel --draws), a calibration folder "
                            "(kesmodel --calibrate), a sites folder (kesmodel --sites; plot "
                            "only) or a run's crude output file")
        p.add_argument("--survey", type=float, metavar="YEAR",
                       help="survey of the age profile, as in the tables' year column "
                            "(2000.5 for July 2000); default: the last survey before the "
                            "first treatment round")
        p.add_argument("--kif", metavar="FILE",
                       help="run-control file of a single run, for its treatment rounds "
                            "(default: the .kif named like the .kof beside it)")

    plot = commands.add_parser("plot", help="write the figures as PNG and SVG")
    common(plot)
    plot.add_argument("-o", "--output", required=True, metavar="FOLDER", help="folder for the figures")
    plot.add_argument("--format", default="png,svg", help="comma-separated formats (default png,svg)")

    report = commands.add_parser("report", help="write one self-contained HTML page")
    common(report)
    report.add_argument("-o", "--output", required=True, metavar="PAGE.html", help="the page to write")
    return parser


def _calibration_command(args) -> int:
    """plot and report of a calibration folder (kesmodel --calibrate)."""
    from kestoran.calibration import (read_calibration, write_calibration_figures,
                                      write_calibration_report)

    cal = read_calibration(args.source)
    if args.command == "plot":
        formats = [f.strip() for f in args.format.split(",") if f.strip()]
        for path in write_calibration_figures(cal, args.output, formats):
            print(path)
    else:
        write_calibration_report(cal, args.output)
        print(args.output)
    return 0


def _sites_command(args) -> int:
    """The figures of a sites folder (kesmodel --sites)."""
    from kestoran.sites import read_sites, write_sites_figures

    if args.command != "plot":
        print(f"kestoran: {args.source} is a sites folder: kestoran plot draws its figures; "
              "a page is made of one site's projection (report DIR/sites/<iu_id>/projection)",
              file=sys.stderr)
        return 1
    formats = [f.strip() for f in args.format.split(",") if f.strip()]
    for path in write_sites_figures(read_sites(args.source), args.output, formats):
        print(path)
    return 0


def main(argv: list[str] | None = None) -> int:
    args = _parser().parse_args(argv)
    # Imported here, so that --help and usage errors need no plotting library.
    from kestoran.calibration import CalibrationError, is_calibration
    from kestoran.kof import KofError
    from kestoran.results import ResultsError, load, survey_years
    from kestoran.runcontrol import RunControlError
    from kestoran.sites import SitesError, is_sites

    try:
        if is_calibration(args.source):
            return _calibration_command(args)
        if is_sites(args.source):
            return _sites_command(args)
        source = load(args.source, args.kif)
        if source.kind == "run" and source.schedule is None:
            what = ("treatment rounds are not marked" if source.held_rounds is None
                    else "vector-control periods are not marked")
            print(f"kestoran: no run-control file {source.scenario}.kif beside {source.path}: "
                  f"{what} (--kif FILE names one)", file=sys.stderr)
        for scenario, rounds in source.rounds.items():
            schedule = source.schedules.get(scenario)
            if rounds is not None and rounds.known_from == "schedule" and schedule.stops_mda:
                print(f"kestoran: {scenario}: no side file of rounds (.mda.csv) was found, though "
                      f"{schedule.path} stops MDA: every round its schedule reaches is marked, "
                      "cancelled ones too", file=sys.stderr)
        if args.survey is not None:
            years = survey_years(source)
            match = [y for y in years if abs(y - args.survey) < 0.005]
            if not match:
                shown = ", ".join(f"{y:.2f}" for y in years[:12]) + (" ..." if len(years) > 12 else "")
                raise ResultsError(f"{args.source}: no survey in {args.survey:.2f} (surveys: {shown})")
            args.survey = match[0]
        if args.command == "plot":
            from kestoran.plots import write_figures

            formats = [f.strip() for f in args.format.split(",") if f.strip()]
            for path in write_figures(source, args.output, args.survey, formats):
                print(path)
        else:
            from kestoran.report import write_report

            write_report(source, args.output, args.survey)
            print(args.output)
    except (KofError, ResultsError, RunControlError, CalibrationError, SitesError,
            OSError) as err:
        print(f"kestoran: {err}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
