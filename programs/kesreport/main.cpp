/*
 * Runs kesreport: parses the command line, names on standard error the arguments it ignores, and
 * hands over to one command. The folder commands are tried first, then --csv and --check, and the
 * ordinary report is what remains. A Fatal thrown by a command becomes its text on standard output
 * and exit status 1.
 */
#include <cstdio>
#include <string>

#include "programs/kesreport/command_line.h"
#include "report/copy_check.h"
#include "report/long_tables.h"
#include "report/report_driver.h"
#include "sites/sites_command.h"
#include "system/fatal.h"
#include "system/staged_output.h"

int main(int argc, char** argv) {
    kes::install_interrupt_cleanup("kesreport");
    const kes::ReportCommandLine command = kes::parse_report_command_line(argc, argv, stdout);
    if (command.done) return command.exit_status;
    for (const std::string& arg : command.options.ignored)
        std::fprintf(stderr, "kesreport: the argument \"%s\" after the choice is ignored\n",
                     arg.c_str());
    try {
        if (!command.options.sites.empty()) return kes::run_gather_command(command.options.sites);
        if (!command.options.ensemble.empty())
            return kes::write_ensemble_report(command.options.ensemble, command.options.jobs,
                                              command.options.tables);
        // front() needs a file name in args here and for --check; the parser has already refused
        // both options without one.
        if (command.options.csv) return kes::write_csv_report(command.options.args.front());
        if (command.options.check) return kes::check_report(command.options.args.front(), stdout);
        return kes::run_report(command.options.args, stdin, stdout, kes::report_usage());
    } catch (const kes::Fatal& failure) {
        std::fputs(failure.what(), stdout);
        std::fflush(stdout);
        return 1;
    }
}
