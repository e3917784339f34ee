#pragma once
// The command line of kesreport, parsed into a plain record: `kesreport
// [options] [file [choice]]`. The parser is built in one place
// (command_line.cpp), so that every option of the program is declared,
// documented in --help and refused when unknown by the same code.
#include <cstdio>
#include <string>
#include <vector>

namespace kes {

struct ReportOptions {
    std::vector<std::string> args;     // [file [choice]] as given; what is missing is asked for
    std::vector<std::string> ignored;  // further arguments: ignored, as they always were
    bool csv = false;                  // --csv: FILE.csv, the long table, instead of FILE.prn
    bool check = false;                // --check: FILE.kof checked, no table written
    std::string ensemble;              // --ensemble DIR: the tables of an ensemble folder
    std::string sites;                 // --sites DIR: the combined tables of a sites folder
    unsigned jobs = 0;                 // --jobs N: worker threads for them; 0: one per core
    std::string tables;                // --tables LIST (tables/table_choice.h); empty: the default
};

struct ReportCommandLine {
    ReportOptions options;
    // True when the program ends at once with `exit_status`: after --help or
    // --version (0), or a command line that cannot be used (1).
    bool done = false;
    int exit_status = 0;
};

// Parses the arguments. --help and --version, and the reason a command line
// is refused followed by the one-line usage and a pointer to --help, are
// printed on `out`.
ReportCommandLine parse_report_command_line(int argc, const char* const* argv, std::FILE* out);

// The one-line usage and a pointer to --help, as printed after a refusal.
std::string report_usage();

}  // namespace kes
