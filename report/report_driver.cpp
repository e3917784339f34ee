#include "report/report_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "format/kof_check.h"
#include "format/kof_format.h"
#include "report/copy_check.h"
#include "report/detailed_tables.h"
#include "report/report_input.h"
#include "report/summary_table.h"
#include "system/fatal.h"
#include "system/staged_output.h"

namespace kes {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One line of any length without its line end; false when the input is at
// its end before any character.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// Asks for `what` with `prompt`. When standard input is not a terminal and is
// at its end, no answer can come: the usage is printed instead of the prompt.
std::string ask(std::FILE* in, std::FILE* out, const char* prompt, const char* what,
                const std::string& usage) {
    if (isatty(fileno(in)) == 0) {
        const int c = std::getc(in);
        if (c == EOF)
            throw Fatal(std::string("kesreport: ") + what +
                        " is not given, and standard input is at its end\n" + usage);
        std::ungetc(c, in);
    }
    std::fputs(prompt, out);
    std::fflush(out);
    std::string line;
    read_line(in, line);
    return line;
}

}  // namespace

ReportEnd write_tables(std::FILE* crude, std::FILE* table, int table_choice) {
    CrudeHeader header;
    const ReadStatus head = read_header(crude, header);
    if (head == ReadStatus::unfinished) return ReportEnd::unfinished_run;
    if (head == ReadStatus::invalid) return ReportEnd::damaged_header;
    if (head != ReadStatus::ok) return ReportEnd::incomplete_header;
    ReportLayout layout;
    make_layout(header, layout);
    if (table_choice == 0) write_summary_header(table);
    SurveyRecord record;
    SurveyValues values;
    for (;;) {
        const ReadStatus st = read_record(crude, layout.header, record);
        if (st == ReadStatus::end) return ReportEnd::whole_file;
        if (st != ReadStatus::ok) return ReportEnd::incomplete_record;
        derive_values(layout, record, values);
        if (table_choice == 0)
            write_summary_row(table, layout, record, values);
        else
            write_detailed_block(table, layout, record, values);
    }
}

int run_report(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
               const std::string& usage) {
    const std::string name =
        args.empty() ? ask(in, out, "file with crude KESTORAN output (standard extension .kof): ",
                           "the crude output file", usage)
                     : args[0];
    const ReportNames names = report_names(name);

    // Only a regular file can be a crude output file: a device such as
    // /dev/zero would give a table without end, and a pipe cannot be told
    // apart from a file cut short.
    struct stat st {};
    if (::stat(names.crude_file.c_str(), &st) != 0)
        throw Fatal("file " + names.crude_file + " not exists");
    if (!S_ISREG(st.st_mode))
        throw Fatal("cannot read the crude output file " + names.crude_file +
                    ": it is not a regular file\n");
    File crude(std::fopen(names.crude_file.c_str(), "rb"));
    if (!crude) throw Fatal("file " + names.crude_file + " not exists");

    // A crude output file named like its own table file would be replaced by it.
    std::error_code ec;
    if (std::filesystem::equivalent(names.crude_file, names.table_file, ec))
        throw Fatal("the table file " + names.table_file +
                    " would replace the crude output file it is made from\n");

    // The whole file is checked before any table is made from it.
    const CrudeCheckResult check = check_crude_file(crude.get());
    if (std::ferror(crude.get()) != 0)
        throw Fatal("cannot read the crude output file " + names.crude_file + "\n");
    if (check.status != CrudeCheck::whole_file)
        throw Fatal("file " + names.crude_file + " " + check.problem + "\n");
    std::rewind(crude.get());

    StagedOutput table;
    remove_stale_partials({names.table_file});
    if (const int error = table.create(names.table_file); error != 0)
        throw Fatal("cannot create the table file " + names.table_file + ": " +
                    std::strerror(error) + "\n");

    const std::string choice_text =
        args.size() >= 2
            ? args[1]
            : ask(in, out, "summary (0) or detailed (1) tables ?: ", "the table choice", usage);
    int table_choice = 0;
    if (!parse_choice(choice_text, table_choice)) {
        throw Fatal("the table choice \"" + choice_text +
                    "\" is not a number: 0 for the summary table, any other for the detailed "
                    "tables\n");
    }

    const ReportEnd end = write_tables(crude.get(), table.file(), table_choice);
    // A read error looks like the end of the file to the reader: told apart here.
    if (std::ferror(crude.get()) != 0)
        throw Fatal("cannot read the crude output file " + names.crude_file + "\n");
    crude.reset();

    switch (end) {
    case ReportEnd::whole_file:
        break;
    case ReportEnd::incomplete_header:
        throw Fatal("file " + names.crude_file + " ends inside its header\n");
    case ReportEnd::damaged_header:
        throw Fatal("file " + names.crude_file +
                    " is not a crude output file of kesmodel, or its header is damaged: its "
                    "class counts are impossible\n");
    case ReportEnd::unfinished_run:
        throw Fatal("file " + names.crude_file +
                    " was left by a run that did not finish: it holds no result\n");
    case ReportEnd::incomplete_record:
        throw Fatal("file " + names.crude_file +
                    " ends in an incomplete survey record: it is damaged, no table is written\n");
    }
    if (const int error = table.commit(); error != 0)
        throw Fatal("cannot write the table file " + names.table_file + ": " +
                    std::strerror(error) + "\n");
    const std::string warning =
        cut_short_warning(names.crude_file, check_beside(names.crude_file, names.base_name), name);
    if (!warning.empty()) std::fputs(warning.c_str(), stderr);
    return 0;
}

}  // namespace kes
