// Whole runs of any input small enough to run in milliseconds: the
// run-control file after its two file names, the parameter file and the drug
// file, separated by lines "%%". A run that ends must leave a crude output
// file that the crude-file check takes whole; one that is stopped must say so
// with a message (Fatal) and nothing else.
#include <cstdlib>
#include <string>
#include <vector>

#include "format/kof_check.h"
#include "fuzz/fuzz_support.h"
#include "model/month.h"
#include "model/output_file.h"
#include "model/run.h"
#include "model/setup.h"

namespace {

// Work beyond which a run is cut short: enough for every code path, small
// enough for thousands of runs a second.
constexpr int kMaxInitialSize = 300;
constexpr int kMaxMonths = 12 * 40;
constexpr int kMaxSchedule = 40;
constexpr std::size_t kMaxPersons = 3000;
constexpr std::size_t kMaxWorms = 100000;

bool split(const std::string& text, std::string& a, std::string& b, std::string& c) {
    const std::string sep = "\n%%\n";
    const std::size_t i = text.find(sep);
    if (i == std::string::npos) return false;
    const std::size_t j = text.find(sep, i + sep.size());
    if (j == std::string::npos) return false;
    a = text.substr(0, i + 1);
    b = text.substr(i + sep.size(), j - i - sep.size() + 1);
    c = text.substr(j + sep.size());
    return true;
}

bool small(const kes::Model& m) {
    const kes::RunControl& r = m.run;
    return r.initial_size <= kMaxInitialSize && r.n_months <= kMaxMonths &&
           r.n_surveys <= kMaxSchedule && r.n_rounds <= kMaxSchedule &&
           r.n_vc_periods <= kMaxSchedule;
}

bool within_budget(const kes::Model& m) {
    const kes::Population& pop = m.population;
    if (pop.n_persons() > kMaxPersons) return false;
    std::size_t worms = 0;
    for (const kes::Person& p : pop.persons)
        worms += pop.n_female_worms(p.id()) + pop.n_male_worms(p.id());
    return worms <= kMaxWorms;
}

// A distribution whose mean lies outside its bounds draws most values again
// (up to a million times each, as the program must): a correct run, which
// the reader warns of, but one that can take minutes with a few hundred
// persons, far beyond the harness's time per input.
bool slow_by_warning(const std::vector<std::string>& warnings) {
    for (const std::string& w : warnings)
        if (w.find("most draws are drawn again") != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kes;
    std::string control, parameters, drugs;
    if (!split(fuzz::as_text(data, size), control, parameters, drugs)) return 0;
    Model m;
    std::vector<std::string> warnings;
    if (!fuzz::read_as_run(m, control, parameters, drugs, &warnings) || !small(m)) return 0;
    if (slow_by_warning(warnings)) return 0;
    bool whole = false;
    try {
        m.base_name = fuzz::scratch() + "run";
        create_output(m.crude_file, m.base_name + ".kof", true);
        seed_random(m.random, 1);
        setup_model(m);
        bool cut = false;
        bool updated = false;
        for (m.clock.month = 0, m.clock.now = 0; m.clock.month <= m.run.n_months;
             ++m.clock.month, m.clock.now += kTicksPerMonth) {
            updated = run_month(m, updated);
            if (!within_budget(m)) {
                cut = true;
                break;
            }
        }
        if (!cut) {
            end_run(m);
            whole = true;
        }
    } catch (const Fatal&) {
    }
    if (!whole) {
        remove_failed_outputs(m);
        return 0;
    }
    fuzz::require_whole_crude_file(m.base_name + ".kof", "a complete run's");
    return 0;
}
