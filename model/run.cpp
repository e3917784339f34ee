/*
 * Carries a simulation from its request to finished output files. run_simulation fills one Model
 * step by step: the input, the crude output file, the seed, the set-up and then the months, where
 * later steps use what earlier ones stored. run_months and run_reference_months both finish with
 * end_run, while run_months_from leaves that to its caller so that a run can stop part way.
 * Failures travel as exceptions: run_and_report turns them into a message and an exit status, and
 * check_input lists Fatal ones among the errors it counts.
 */
#include "model/run.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "input/input.h"
#include "input/input_check.h"
#include "model/demography.h"
#include "model/model_options.h"
#include "model/month.h"
#include "model/output_file.h"
#include "model/setup.h"
#include "programme/programme_output.h"
#include "system/fatal.h"
#include "system/file_names.h"
#include "system/regular_file.h"
#include "system/staged_output.h"

namespace kes {

RunNames run_names(const std::string& run_name) {
    const std::size_t dot = extension_dot(run_name);
    RunNames names;
    if (dot == std::string::npos) {
        names.base_name = run_name;
        names.control_file = run_name + ".kif";
    } else {
        names.base_name = run_name.substr(0, dot);
        names.control_file = run_name;
    }
    return names;
}

int read_seed_file() {
    const char* name = "kes_seed.dat";
    std::string why;
    std::FILE* f = open_regular_file(name, why);
    if (f == nullptr) {
        // A missing file is recognised by the exact text that open_regular_file puts in `why`. If
        // that text is reworded there, a missing seed file becomes a fatal error here.
        if (why == "does not exist") return 0;
        throw Fatal(std::string("the seed file ") + name + " " + why + "\n");
    }
    // A UTF-8 byte-order mark, which some editors write first, is skipped.
    char mark[3] = {};
    if (std::fread(mark, 1, 3, f) == 3 && std::memcmp(mark, "\xEF\xBB\xBF", 3) == 0) {
        std::fprintf(stderr,
                     "%s:1: warning: the file begins with a UTF-8 byte-order mark, which is "
                     "skipped\n",
                     name);
        std::fflush(stderr);
    } else {
        // The bytes tested as a mark are read again as text. rewind also clears the end-of-file
        // state that a file shorter than three bytes, such as a lone "7", has just set.
        std::rewind(f);
    }
    // The first word of the file, wherever it stands; whatever follows it is
    // a note.
    std::string word;
    int line = 1;
    int c = std::getc(f);
    for (; c != EOF && std::isspace(c); c = std::getc(f))
        if (c == '\n') ++line;
    for (; c != EOF && !std::isspace(c) && word.size() < 100; c = std::getc(f))
        word.push_back(static_cast<char>(c));
    // A character left over that is no space means the 100-character cap ended the loop, not the
    // end of the word.
    const bool too_long = c != EOF && !std::isspace(c);
    // getc returns EOF for a read error as well as for the end of the file, so the stream has to
    // be asked before it is closed.
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (read_failed) throw Fatal(std::string("cannot read the seed file ") + name + "\n");
    // The dots also make the number check below fail. Without them, 100 zeros followed by a 7
    // would be cut to the zeros and accepted as seed 0.
    if (too_long) word += "...";
    if (word.empty()) {
        throw Fatal(std::string(name) +
                    ": the seed file holds no seed: write a whole number in it, or remove it to "
                    "seed from the clock\n");
    }
    // The whole word must be the number: a word of NUL bytes is no seed.
    errno = 0;
    char* end = nullptr;
    // strtoll stops at the first byte that does not belong to the number: "12abc" leaves `end` two
    // bytes in, short of the word's five, and is refused. It sets errno on overflow but does not
    // clear it on success, hence the reset above.
    const long long value = std::strtoll(word.c_str(), &end, 10);
    if (end != word.c_str() + word.size() || end == word.c_str() || errno == ERANGE ||
        value < -2147483648LL || value > 2147483647LL) {
        // Bytes that cannot be printed are shown as '?': a NUL would end the message.
        for (char& ch : word)
            if (!std::isprint(static_cast<unsigned char>(ch))) ch = '?';
        throw Fatal(std::string(name) + ":" + std::to_string(line) + ": the seed \"" + word +
                    "\" is not a whole number of 32 bits\n");
    }
    return static_cast<int>(value);
}

int clock_seed() {
    const int seed = static_cast<int>(std::time(nullptr) % 32767);
    return seed == 0 ? 32767 : seed;
}

// `updated` carries run_month's answer into the next call, so the months must run in sequence. The
// loop includes month n_months: with n_months 12 and first_month 0 it makes 13 passes.
void run_months_from(Model& m, int first_month, const MonthEndHook& hook) {
    // Whether this month's host update was done by last month's pass.
    bool updated = false;
    if (m.progress != nullptr) m.progress->start(m.run.start_month, m.run.n_months, first_month);
    for (m.clock.month = first_month, m.clock.now = kTicksPerMonth * first_month;
         m.clock.month <= m.run.n_months; ++m.clock.month, m.clock.now += kTicksPerMonth) {
        if (m.clock.month % kMonthsPerYear == 0) watch_growth(m);
        const bool hooked = m.clock.month == hook.month;
        // The month before a fresh stream ends with its own work only: the
        // next month draws wholly from the new stream.
        const bool fresh = m.run.start_month + m.clock.month == m.future.absolute_month;
        updated = run_month(m, updated, hooked || fresh);
        // The hook runs before start_future, so when both fall in one month the hook still sees
        // the old stream and the old m.seed.
        if (hooked && hook.call) hook.call(m);
        if (fresh) start_future(m);
        // Month 0 finished counts as 1, so after month n_months `done` equals the n_months + 1
        // that start() stored and the share reaches 1.
        if (m.progress != nullptr)
            m.progress->done.store(m.clock.month + 1, std::memory_order_relaxed);
        // Returning here leaves m.clock at the hook's month. A loop that runs out leaves it one
        // month past n_months.
        if (hooked && hook.stop) return;
    }
}

void run_months(Model& m) {
    run_months_from(m, 0);
    end_run(m);
}

void run_reference_months(Model& m) {
    for (m.clock.month = 0, m.clock.now = 0; m.clock.month <= m.run.n_months;
         ++m.clock.month, m.clock.now += kTicksPerMonth) {
        if (m.clock.month % kMonthsPerYear == 0) watch_growth(m);
        reference_month(m);
        if (m.run.start_month + m.clock.month == m.future.absolute_month) start_future(m);
    }
    end_run(m);
}

void end_run(Model& m) { finish_outputs(m); }

int run_and_report(const std::function<void(Model&)>& body) {
    std::string message;
    {
        // The model lives in this inner block so that its outputs are removed while it still
        // exists, and it is destroyed before the message is printed. The message therefore has to
        // be kept outside.
        Model model;
        try {
            body(model);
            return 0;
        } catch (...) {
            message = failure_message("\nthe run failed: ");
        }
        remove_failed_outputs(model);
    }
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
    return 1;
}

void read_run_input(Model& m, const RunRequest& request) {
    m.base_name = request.base_name;
    if (request.clears_litter) {
        std::vector<std::string> outputs;
        for (const char* ext : {".kof", ".dko", ".ag.csv", ".tas.csv", ".mda.csv"})
            outputs.push_back(m.base_name + ext);
        remove_stale_partials(outputs);
    }
    m.progress = request.progress;
    m.scenario = scenario_of_base(request.control_file);
    if (request.input != nullptr) {
        // Assigns only the RunInput part of the model; the members that Model adds to it keep
        // their values.
        static_cast<RunInput&>(m) = *request.input;
    } else {
        InputCheck check(true, nullptr, request.input_warnings ? stderr : nullptr);
        std::vector<InputBytes> files;
        read_input(m, request.control_file, request.overrides, check, files);
    }
}

void seed_run(Model& m, const RunRequest& request) {
    int seed = request.seed;
    if (seed == 0) {
        seed = clock_seed();
        std::fprintf(stderr, "seeded from the clock with %d; repeat with --seed %d\n", seed, seed);
        std::fflush(stderr);
    }
    seed_random(m.random, seed);
    // Holds the seed really used, so a run seeded from the clock records that number and not 0.
    m.seed = seed;
    take_future_seed(m, request, 0);
}

void take_future_seed(Model& m, const RunRequest& request, int from) {
    m.future = request.future;
    // A negative month means that no future seed was asked for, so there is nothing to check.
    if (m.future.absolute_month < 0) return;
    const RunControl& run = m.run;
    // Turns the calendar month into a month of the run: with a start at 24240, month 24250 is
    // month 10. Month n_months itself is still accepted.
    const int month = m.future.absolute_month - run.start_month;
    const std::string when = "--future-seed " + year_month_text(m.future.absolute_month);
    if (month < 0 || month > run.n_months)
        throw Fatal(when + " lies outside the run, which goes from " +
                    year_month_text(run.start_month) + " to " +
                    year_month_text(run.start_month + run.n_months) + "\n");
    if (month < from)
        throw Fatal(when + " is before the month of the state the run goes on from (" +
                    year_month_text(run.start_month + from) +
                    "), which holds the stream as it was then\n");
}

void start_future(Model& m) {
    seed_random(m.random, m.future.seed);
    m.seed = m.future.seed;
}

void run_simulation(Model& m, const RunRequest& request) {
    read_run_input(m, request);
    create_output(m.crude_file, m.base_name + ".kof", true);
    seed_run(m, request);
    if (request.simd) m.simd = request.simd;
    setup_model(m);
    if (request.reference_months)
        run_reference_months(m);
    else
        run_months(m);
}

void run_simulation(Model& m, const std::string& run_name) {
    const RunNames names = run_names(run_name);
    // The values are matched by position to control_file, base_name and seed. The first two are
    // both strings, so swapping them would still compile.
    run_simulation(m, RunRequest{names.control_file, names.base_name, read_seed_file()});
}

void remove_failed_outputs(Model& m) { discard_outputs(m); }

int check_input(const std::string& control_file, bool check_seed_file, std::FILE* out,
                std::FILE* warnings, std::span<const Override> overrides) {
    InputCheck check(false, out, warnings);
    {
        Model model;
        try {
            std::vector<InputBytes> files;
            read_input(model, control_file, overrides, check, files);
        } catch (const Fatal& e) {
            // The run-control file itself cannot be read.
            check.verbatim_error("", e.what());
        }
    }
    // The seed file has its own try block, so it is checked even when the run-control file could
    // not be read. Only a throw matters here; the seed itself is dropped.
    if (check_seed_file) {
        try {
            read_seed_file();
        } catch (const Fatal& e) {
            check.verbatim_error("", e.what());
        }
    }
    const auto count = [](int n, const char* what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    std::fprintf(out, "checked %s and the files it names: %s, %s\n", control_file.c_str(),
                 count(check.errors(), "error").c_str(),
                 count(check.warnings(), "warning").c_str());
    std::fflush(out);
    // Warnings alone leave the status at 0.
    return check.errors() > 0 ? 1 : 0;
}

}  // namespace kes
