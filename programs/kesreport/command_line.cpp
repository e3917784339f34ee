/*
 * Turns the arguments of kesreport into a ReportCommandLine. declare() binds the options to the
 * fields of a Parser, parse_or_answer() runs the parse and tells whether the program ends there,
 * and the fields are then copied into the result. The rules on which options go together come
 * last, and the first one broken prints its reason and sets exit status 1. report_usage() builds
 * the same parser without parsing anything, so its text follows the same declarations.
 */
#include "programs/kesreport/command_line.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "programs/command_line.h"
#include "system/version.h"
#include "tables/table_choice.h"

namespace kes {
namespace {

constexpr const char* kDescription =
    "KESTORAN report: writes the table file FILE.prn, for a spreadsheet, from the\n"
    "crude output file FILE.kof of a kesmodel run (FILE as given when its last\n"
    "part has an extension). What is not given is asked for on standard input.\n";

constexpr const char* kExample =
    "Example, after kesmodel has run test.kif:\n"
    "  kesreport test 0         the summary table of test.kof, one row per survey, in test.prn\n"
    "  kesreport --csv test     all of test.kof as a long table, one value a row, in test.csv\n"
    "  kesreport --check test   is test.kof whole, with the survey records of test.kif?\n"
    "After kesmodel --draws 200 mda:\n"
    "  kesreport --ensemble mda.ensemble   its summary.csv and ntdmc.csv.gz again, on every\n"
    "                                      core (--jobs N: on N worker threads)\n"
    "  kesreport --ensemble mda.ensemble --tables cells.gz\n"
    "                                      every value of every draw, a row per cell\n"
    "After kesmodel --sites sites.csv --task-list and the sites' tasks:\n"
    "  kesreport --sites sites.sites       the tables of all its sites (docs/sites.md)";

// CLI11 keeps references to the fields given to add_option and add_flag and writes the parsed
// values through them. A Parser must therefore stay in place from declare() until its fields have
// been read, which is why declare() fills one that its caller owns.
struct Parser {
    std::unique_ptr<CLI::App> app;
    std::string file, choice;
    bool csv = false;
    bool check = false;
    std::string ensemble;
    std::string sites;
    unsigned jobs = 0;
    std::string tables;
};

// The one declaration of the program's arguments and options.
void declare(Parser& p) {
    p.app = std::make_unique<CLI::App>(kDescription, "kesreport");
    CLI::App& app = *p.app;
    app.set_version_flag("--version", std::string("kesreport ") + kVersion);
    app.footer(kExample);
    app.get_formatter()->column_width(24);
    app.add_option("file", p.file, "the crude output file (.kof added when it has no extension)")
        ->type_name("");
    app.add_option("choice", p.choice,
                   "0: the summary table; any other number: the detailed tables")
        ->type_name("");
    app.add_flag("--csv", p.csv,
                 "write FILE.csv instead: all of FILE.kof as a long table,\n"
                 "one value a row (docs/tables.md)");
    app.add_flag("--check", p.check,
                 "check FILE.kof instead, writing nothing: whole, and the\n"
                 "survey records of FILE.kif when that is beside it (a copy\n"
                 "cut short, as by an interrupted transfer, is found so)");
    app.add_option("--ensemble", p.ensemble,
                   "write the tables of the ensemble folder DIR from its\n"
                   "draws, however they were run (docs/tables.md)")
        ->type_name("DIR");
    app.add_option("--sites", p.sites,
                   "write the combined tables of the sites folder DIR from\n"
                   "its sites' own, once they have run (docs/sites.md)")
        ->type_name("DIR");
    // The default in the help text is taken from kDefaultTables, so the two cannot drift apart.
    // The field itself stays empty when the option is not given.
    app.add_option("--tables", p.tables,
                   "the tables --ensemble writes: a list of draws, cells,\n"
                   "ntdmc, summary, each with .gz for its compressed form;\n"
                   "all; none (default: " +
                       std::string(kDefaultTables) + ")")
        ->type_name("LIST")
        ->check(table_list());
    // The range starts at 1, which leaves 0, the field's initial value, to mean that no number was
    // given.
    app.add_option("--jobs", p.jobs, "worker threads for --ensemble (default: one per core)")
        ->type_name("N")
        ->check(whole_number_in(1, 4096));
    // Arguments after the choice have never meant anything: they are kept
    // apart from unknown options, which are refused, and reported as ignored.
    app.allow_extras();
}

}  // namespace

std::string report_usage() {
    Parser p;
    declare(p);
    return usage_hint(*p.app);
}

ReportCommandLine parse_report_command_line(int argc, const char* const* argv, std::FILE* out) {
    ReportCommandLine result;
    Parser p;
    declare(p);
    CLI::App& app = *p.app;
    // Marks the shared result as ended and returns a copy of it, so that each rule below can print
    // its reason and leave in one statement. Options already copied stay in the result, so a
    // caller has to look at `done` before using them.
    const auto refuse = [&](const std::string& reason) {
        print_refusal(app, reason, out);
        result.done = true;
        result.exit_status = 1;
        return result;
    };
    // The extra arguments go straight into the result here, because the rules for --sites and
    // --ensemble below also refuse those.
    const ParseEnd end = parse_or_answer(app, argc, argv, out, result.options.ignored);
    if (end.done) {
        result.done = true;
        result.exit_status = end.exit_status;
        return result;
    }
    // count() tells a given argument from an absent one even when its text is empty. The file is
    // pushed before the choice, so args[0] is the file and args[1] the choice.
    if (app.count("file") > 0) result.options.args.push_back(p.file);
    if (app.count("choice") > 0) result.options.args.push_back(p.choice);
    result.options.csv = p.csv;
    result.options.check = p.check;
    result.options.ensemble = p.ensemble;
    result.options.sites = p.sites;
    result.options.jobs = p.jobs;
    result.options.tables = p.tables;
    // The chain asks whether the option was given, not whether its value is empty: main() chooses
    // by the value, so an empty --sites or --ensemble would otherwise go on as an ordinary report.
    // As --sites comes first, a line with both folders is refused here.
    if (app.count("--sites") > 0) {
        if (p.sites.empty()) return refuse("--sites needs the folder of a sites run");
        if (p.csv || p.check || !result.options.args.empty() || !result.options.ignored.empty() ||
            app.count("--ensemble") > 0 || app.count("--jobs") > 0 || app.count("--tables") > 0)
            return refuse("--sites DIR takes nothing else");
    } else if (app.count("--ensemble") > 0) {
        // --jobs and --tables are not tested in this branch, since they belong to --ensemble; the
        // two branches after it refuse them when it is absent.
        if (p.ensemble.empty()) return refuse("--ensemble needs the folder of an ensemble");
        if (p.csv || p.check || !result.options.args.empty() || !result.options.ignored.empty())
            return refuse("--ensemble DIR takes no crude output file, choice or --csv");
    } else if (app.count("--jobs") > 0) {
        return refuse("--jobs is an option of --ensemble DIR");
    } else if (app.count("--tables") > 0) {
        return refuse("--tables is an option of --ensemble DIR");
    } else if (p.check) {
        // Exactly one argument is required, so `--check test 0` is refused for its choice, and
        // main() can take the first element of args.
        if (result.options.args.size() != 1 || p.csv)
            return refuse("--check checks one crude output file: kesreport --check FILE");
    } else if (p.csv) {
        if (result.options.args.empty())
            return refuse("--csv needs the crude output file: kesreport --csv FILE");
        if (result.options.args.size() > 1)
            return refuse("--csv writes the long table of all the file; it takes no table choice");
    }
    return result;
}

}  // namespace kes
