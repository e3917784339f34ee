/*
 * Compares the survey times in a crude output file with those its run-control file calls for.
 * check_beside() collects both lists, and its two users judge them: cut_short_warning() returns a
 * text when the file holds only the first of the due records, while check_report() first has the
 * file's layout checked and then throws Fatal on any difference. A control file that is absent or
 * does not read leaves nothing to compare with, which neither of them treats as a fault.
 */
#include "report/copy_check.h"

#include <sys/stat.h>

#include <algorithm>

#include "format/kof_check.h"
#include "format/kof_format.h"
#include "input/input.h"
#include "input/survey_schedule.h"
#include "report/report_input.h"
#include "system/fatal.h"
#include "system/regular_file.h"

namespace kes {

namespace {

// Absolute months count from month 0 of year 0, with January as remainder 0: 24007 is 2000 * 12 +
// 7 and gives "2000/08".
std::string month_text(std::int32_t absolute_month) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%02d", absolute_month / 12, absolute_month % 12 + 1);
    return buf;
}

// stat() follows symbolic links, so a link to a regular file counts; a path that cannot be
// examined does not.
bool regular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reading stops at the first record that is not ok, whether the file ends or is damaged there, and
// the times before it are kept. A file that does not open, or whose header does not read, gives an
// empty list.
std::vector<std::int32_t> record_times(const std::string& crude_file) {
    std::vector<std::int32_t> times;
    std::string why;
    std::FILE* f = open_regular_file(crude_file, why);
    if (f == nullptr) return times;
    CrudeHeader header;
    SurveyRecord record;
    if (read_header(f, header) == ReadStatus::ok)
        while (read_record(f, header, record) == ReadStatus::ok) times.push_back(record.time);
    std::fclose(f);
    return times;
}

std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

BesideCheck check_beside(const std::string& crude_file, const std::string& base_name) {
    BesideCheck beside;
    beside.held = record_times(crude_file);
    const std::string control = base_name + ".kif";
    if (!regular(control)) return beside;
    RunInput input;
    InputCheck quiet(false, nullptr, nullptr);
    try {
        read_input(input, control, quiet);
    } catch (const Fatal&) {
        return beside;
    }
    if (quiet.errors() > 0) return beside;
    // Set only once the input has read without error, so a control_file that is not empty tells
    // callers that `due` can be relied on.
    beside.control_file = control;
    // The schedule counts months from the start of the run, while records carry absolute months,
    // hence the added start month.
    for (const int month : survey_record_months(input.run))
        beside.due.push_back(input.run.start_month + month);
    return beside;
}

std::string cut_short_warning(const std::string& crude_file, const BesideCheck& b,
                              const std::string& run_name) {
    // The sizes are compared first because std::equal reads as many elements of `due` as `held`
    // has. Passing that test also means `due` has at least one element, which due.back() below
    // needs. A file with no records counts as cut short when surveys are due.
    if (b.control_file.empty() || b.held.size() >= b.due.size() ||
        !std::equal(b.held.begin(), b.held.end(), b.due.begin()))
        return "";
    return "file " + crude_file + " holds " +
           plural(b.held.size(), "survey record", "survey records") +
           ", and its run-control file " + b.control_file + " has " +
           plural(b.due.size(), "survey", "surveys") + " (the last in " + month_text(b.due.back()) +
           "): it may have been cut short, as by a copy that was interrupted, and its tables "
           "show the first " +
           std::to_string(b.held.size()) + " only. kesreport --check " + run_name +
           " holds a copy against its run-control file\n";
}

int check_report(const std::string& name, std::FILE* out) {
    const ReportNames names = report_names(name);
    std::string why;
    std::FILE* f = open_regular_file(names.crude_file, why);
    if (f == nullptr) throw Fatal("the crude output file " + names.crude_file + " " + why + "\n");
    const CrudeCheckResult check = check_crude_file(f);
    // The error flag has to be read before fclose(), and it is judged before the layout result, so
    // that a failed read is not reported as a damaged file.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw Fatal("cannot read the crude output file " + names.crude_file + "\n");
    if (check.status != CrudeCheck::whole_file)
        throw Fatal("file " + names.crude_file + " " + check.problem + "\n");
    const BesideCheck b = check_beside(names.crude_file, names.base_name);
    std::string text = "file " + names.crude_file + ": whole, " +
                       plural(b.held.size(), "survey record", "survey records");
    if (!b.held.empty())
        text += " from " + month_text(b.held.front()) + " to " + month_text(b.held.back());
    if (b.control_file.empty()) {
        text += " (no run-control file " + names.base_name +
                ".kif beside it that reads, to hold them against)";
    } else if (b.held == b.due) {
        text += ", those of its run-control file " + b.control_file;
    } else if (b.held.size() < b.due.size() &&
               std::equal(b.held.begin(), b.held.end(), b.due.begin())) {
        throw Fatal("file " + names.crude_file + " holds " +
                    plural(b.held.size(), "survey record", "survey records") +
                    ", and its run-control file " + b.control_file + " has " +
                    plural(b.due.size(), "survey", "surveys") + " (the last in " +
                    month_text(b.due.back()) +
                    "): it is cut short, as by a copy that was interrupted\n");
    } else {
        // Finds the first position where the lists part. With 2000/01 and 2001/01 held but 2000/01
        // and 2002/01 due, k stops at 1 and the message names record 2. When the file has more
        // records than are due, the control file's side reads "none".
        std::size_t k = 0;
        while (k < b.held.size() && k < b.due.size() && b.held[k] == b.due[k]) ++k;
        const std::string held = k < b.held.size() ? "of " + month_text(b.held[k]) : "missing";
        const std::string due = k < b.due.size() ? "of " + month_text(b.due[k]) : "none";
        throw Fatal("file " + names.crude_file +
                    " does not hold the survey records of its "
                    "run-control file " +
                    b.control_file + ": its record " + std::to_string(k + 1) + " is " + held +
                    ", the run-control file's " + due +
                    " (was the file made from it as it is now?)\n");
    }
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
    return 0;
}

}  // namespace kes
