#include "state/saved_run.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "model/output_file.h"
#include "model/setup.h"
#include "state/branch_point.h"
#include "state/model_state.h"
#include "state/state_check.h"
#include "state/state_file.h"
#include "system/fatal.h"
#include "system/staged_output.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

std::string run_span(const RunControl& run) {
    return year_month_text(run.start_month) + " to " +
           year_month_text(run.start_month + run.n_months);
}

// The save point as a month of this run, which must lie within it and, for a
// run that goes on from a state, after that state's month.
int save_month(const Model& m, const StateSave& save, int after) {
    const RunControl& run = m.run;
    const int month = save.absolute_month - run.start_month;
    const std::string when = save.option + " " + year_month_text(save.absolute_month);
    if (month < 0 || month > run.n_months)
        throw Fatal(when + " lies outside the run, which goes from " + run_span(run) + "\n");
    if (month <= after)
        throw Fatal(when + " is not after the month of the state it goes on from (" +
                    year_month_text(run.start_month + after) + ")\n");
    return month;
}

// A state file in the place of one of the run's own outputs would be
// replaced by it at the end of the run; so would any file already there
// under its name. Only an earlier state (or an empty file) is replaced: the
// name of an input or a table given by mistake is refused before the run.
void refuse_state_name(const Model& m, const StateSave& save) {
    if (save.file.empty()) return;
    remove_stale_partials({save.file});
    // Absolute first: a relative name of a file not there yet stays relative.
    const auto where = [](const std::string& name) {
        std::error_code ec;
        const fs::path absolute = fs::absolute(name, ec);
        const fs::path canonical = fs::weakly_canonical(absolute, ec);
        return (ec ? absolute : canonical).lexically_normal();
    };
    const std::string named = save.option + " " + save.file + ": ";
    const fs::path state = where(save.file);
    for (const char* ext : {".kof", ".dko", ".ag.csv", ".tas.csv", ".mda.csv"}) {
        if (where(m.base_name + ext) == state)
            throw Fatal(named + "the state file would be the run's own " + ext +
                        " file; give it another name\n");
    }
    std::error_code ec;
    const fs::file_status status = fs::status(save.file, ec);
    if (ec || !fs::exists(status)) return;
    if (!fs::is_regular_file(status))
        throw Fatal(named + "is there and is not a file; give the state file another name\n");
    char head[sizeof kStateMagic] = {};
    std::ifstream in(save.file, std::ios::binary);
    in.read(head, sizeof head);
    const std::streamsize n = in.gcount();
    if (n == 0 || (n == sizeof head && std::memcmp(head, kStateMagic, sizeof head) == 0)) return;
    throw Fatal(named +
                "is there and is not a saved state, which a state file would replace; give it "
                "another name\n");
}

// The outputs keep what they hold so far for the saved state.
void keep_copies(Model& m, bool keep) {
    for (OutputFile* f :
         {&m.crude_file, &m.detail_file, &m.antigen_file, &m.tas_file, &m.rounds_file}) {
        f->keep_copy = keep;
        if (!keep) std::string().swap(f->copy);
    }
}

// The hook that saves the state at the end of its month, and its file.
struct Saver {
    const StateSave& save;
    BranchPoint point;
    std::string control_file;
    StagedOutput out;

    void operator()(Model& m) {
        std::vector<unsigned char> bytes = seal_state(encode_state(m, point, control_file));
        keep_copies(m, false);
        if (!save.file.empty()) stage_state_file(out, save.file, bytes);
        if (save.bytes != nullptr) *save.bytes = std::move(bytes);
    }
    void commit() {
        if (!save.file.empty()) commit_state_file(out);
    }
};

[[noreturn]] void damaged(const std::string& name, const StateDamage& d) {
    throw Fatal(name + ": the saved state is damaged (" + d.what + ")\n");
}

}  // namespace

void run_saving_state(Model& m, const RunRequest& request, const StateSave& save) {
    read_run_input(m, request);
    const int month = save_month(m, save, -1);
    refuse_state_name(m, save);
    Saver saver{save, branch_point(m, month), request.control_file, {}};
    keep_copies(m, true);
    create_output(m.crude_file, m.base_name + ".kof", true);
    seed_run(m, request);
    setup_model(m);
    run_months_from(m, 0, MonthEndHook{month, [&saver](Model& model) { saver(model); }});
    saver.commit();
    end_run(m);
}

void run_resumed(Model& m, const RunRequest& request, std::span<const unsigned char> state_file,
                 const std::string& state_name, const StateSave& save) {
    read_run_input(m, request);
    const std::span<const unsigned char> payload = open_state(state_file, state_name);
    SavedState state;
    try {
        state = decode_state(payload, m);
        check_saved_run(state);
    } catch (const StateDamage& d) {
        damaged(state_name, d);
    }
    const int month = state.point.month;
    const std::string saved_at = year_month_text(state.start_month + month);
    const std::string cannot = request.control_file + ": cannot go on from " + state_name +
                               " (saved at the end of " + saved_at + " by " + state.control_file +
                               "): ";
    if (m.run.start_month + m.run.n_months < state.start_month + month)
        throw Fatal(cannot + "this run ends before that month (it goes from " + run_span(m.run) +
                    ")\n");
    const BranchPoint here = branch_point(m, month);
    const std::string difference = first_difference(state.point, here);
    if (!difference.empty())
        throw Fatal(cannot + difference + ". Up to " + saved_at +
                    " a run must have the settings of the run that saved the state; only later "
                    "ones may differ\n");
    take_future_seed(m, request, month);

    const bool saving = save.absolute_month >= 0;
    Saver saver{save, {}, request.control_file, {}};
    int save_at = -1;
    if (saving) {
        save_at = save_month(m, save, month);
        refuse_state_name(m, save);
        saver.point = branch_point(m, save_at);
    }
    keep_copies(m, true);  // the detailed output's header is held against the state's
    create_output(m.crude_file, m.base_name + ".kof", true);
    prepare_model(m);
    try {
        check_saved_state(state, m, here);
        restore_state(m, std::move(state));
    } catch (const StateDamage& d) {
        damaged(state_name, d);
    }
    if (!saving) keep_copies(m, false);
    // A future that starts at the state's month starts now.
    if (m.future.absolute_month == m.run.start_month + month) start_future(m);
    run_months_from(m, month + 1, MonthEndHook{save_at, [&saver](Model& model) { saver(model); }});
    if (saving) saver.commit();
    end_run(m);
}

void run_saved_state_command(Model& m, const RunRequest& request, const ModelOptions& options) {
    StateSave save;
    if (options.save_at) {
        save.absolute_month = options.save_at->absolute();
        save.file = options.save_file;
    }
    if (options.resume.empty()) {
        run_saving_state(m, request, save);
        return;
    }
    const std::vector<unsigned char> bytes = read_state_file(options.resume);
    run_resumed(m, request, bytes, options.resume, save);
}

}  // namespace kes
