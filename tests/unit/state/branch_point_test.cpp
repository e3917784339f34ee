// The comparison of a resumed run with the run that saved its state, field
// by field: every value of the three files of a small run in which every
// field acts before 2001/06 (fixtures/branch.kif) is changed in turn, and
// the run is compared at two branch points, 1995/06 (before any survey,
// round or programme survey) and 2001/06 (after all of them).
// - Where the comparison finds no difference, the changed run resumed from
//   the state of the unchanged one writes the bytes of its unbroken run.
// - At 2001/06 a field the table marks as acting from the start, at surveys,
//   with the drugs or in the programme is always found; one that acts only
//   later never is.
// - At 1995/06 the fields of surveys, drugs and the programme are not found
//   (they cannot have acted yet).
// Every field the files hold is changed at least once, but the counts that
// fix how many lines follow.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "input/input_check.h"
#include "model/run.h"
#include "state/branch_point.h"
#include "state/saved_run.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

const fs::path kFixtures = fs::path(KES_SOURCE_DIR) / "tests/unit/state/fixtures";
const char* const kFiles[] = {"branch.kif", "branch_parameters.txt", "branch_drugs.txt"};
constexpr int kSeed = 4711;

// The physical lines of each file, by name.
using Files = std::map<std::string, std::vector<std::string>>;

Files fixture_files() {
    Files files;
    for (const char* name : kFiles) {
        std::istringstream in(read_file(kFixtures / name));
        std::string line;
        while (std::getline(in, line)) files[name].push_back(line);
    }
    return files;
}

// Writes the files into `folder`; returns the run-control file.
std::string write_files(const fs::path& folder, const Files& files) {
    fs::create_directories(folder);
    for (const auto& [name, lines] : files) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        write_file(folder / name, text);
    }
    return (folder / "branch.kif").string();
}

RunRequest request(const std::string& kif, const std::string& base) {
    RunRequest r;
    r.control_file = kif;
    r.base_name = base;
    r.seed = kSeed;
    r.input_warnings = false;
    return r;
}

// What a run gives: every output file by extension, or the message it ends
// with (a changed value may make a draw impossible, say).
std::map<std::string, std::string> outcome(const std::function<void()>& run,
                                           const std::string& base) {
    fs::create_directories(fs::path(base).parent_path());
    try {
        run();
    } catch (const Fatal& e) {
        return {{"refused", e.what()}};
    }
    std::map<std::string, std::string> out;
    for (const char* ext : {".kof", ".dko", ".ag.csv", ".tas.csv", ".mda.csv"})
        if (fs::exists(base + ext)) out[ext] = read_file(base + ext);
    return out;
}

// A branch point, as an absolute month and a name.
struct Branch {
    int year, month;
    int absolute() const { return 12 * year + month - 1; }
};
const Branch kBranches[] = {{1995, 6}, {2001, 6}};

// Candidate new texts for the value `token` of `field`: each changes it and
// may be within its domain (the first that the readers take is used).
std::vector<std::string> changes(Field field, const std::string& token) {
    const FieldEntry& e = field_entry(field);
    if (field == Field::pretas_test) return {token == "mf" ? "antigen" : "mf"};
    if (e.type == FieldType::text) return {token + " x"};
    char text[64];
    std::vector<std::string> out;
    const auto add = [&](double v) {
        std::snprintf(text, sizeof text, "%.9g", v);
        if (token != text) out.push_back(text);
    };
    const double v = std::stod(token);
    if (e.type == FieldType::whole) {
        if (e.domain.kind == Domain::Kind::codes && e.domain.warn_only) add(v == 0 ? 1 : 0);
        add(v + 1);
        add(v - 1);
        // Every other code (a distribution's type, for instance).
        for (int c = 0; c < 32 && e.domain.kind == Domain::Kind::codes; ++c)
            if ((e.domain.codes >> c) & 1u) add(c);
    } else {
        if (v != 0) add(v * 0.5);
        add(v + 0.25);
        add(v - 0.25);
        add(v + 0.05);  // a probability that others leave little room
        add(0.5);
        add(v * (1 - 1e-5));  // a probability of 1
    }
    return out;
}

// The counts that fix how many lines follow, and the switches and types that
// fix their form: changed alone they leave a file that cannot be read.
bool shapes_the_file(Field field, const std::string& token) {
    switch (field) {
    case Field::dist_type:
        return token == "10";  // a table block follows
    case Field::n_lt_classes:
    case Field::n_surveys:
    case Field::survey_schedule:
    case Field::n_vc_periods:
    case Field::n_rounds:
    case Field::round_schedule:
    case Field::n_mf_classes:
    case Field::n_age_classes:
    case Field::n_drugs:
    case Field::exposure_by_function:
    case Field::table_rows:
        return true;
    default:
        return false;
    }
}

// Where a value stands: characters [begin, end) of a physical line.
struct ValueSite {
    std::string file;
    int line = 0;
    std::size_t begin = 0, end = 0;
    Field field = Field::seed;
};

bool acts_on_condition(Acts acts) {
    return acts == Acts::at_surveys || acts == Acts::with_drugs || acts == Acts::in_programme;
}

bool compared_as_a_setting(Acts acts) {
    return acts == Acts::from_start || acts_on_condition(acts);
}

TEST(BranchPoint, EveryFieldOfEachFileIsComparedWhereItActs) {
    ScratchDir dir;
    const Files original = fixture_files();
    const std::string kif = write_files(dir / "original", original);

    // The sites of all values given, and the unchanged run's states and
    // branch points.
    std::vector<ValueSite> sites;
    Model base;
    {
        InputCheck check(false, nullptr, nullptr);
        std::vector<InputBytes> files;
        std::vector<FileLayout> layouts;
        read_input(base, kif, check, files, InputSource{nullptr, &layouts, {}});
        ASSERT_EQ(check.errors(), 0);
        for (std::size_t f = 0; f < files.size(); ++f)
            for (const ValuePlace& p : layouts[f].places())
                if (!p.missing() && p.begin < p.end && p.field != Field::parameter_file &&
                    p.field != Field::drug_file)
                    sites.push_back({files[f].path, p.line, p.begin - p.line_begin,
                                     p.end - p.line_begin, p.field});
    }
    std::vector<std::vector<unsigned char>> states;
    std::vector<BranchPoint> points;
    for (const Branch& b : kBranches) {
        std::vector<unsigned char> bytes;
        StateSave save;
        save.absolute_month = b.absolute();
        save.bytes = &bytes;
        Model m;
        run_saving_state(m, request(kif, dir.file("original/saved")), save);
        states.push_back(std::move(bytes));
        points.push_back(branch_point(base, b.absolute() - base.run.start_month));
    }

    std::map<Field, int> changed;  // accepted changes of each field
    int n = 0;
    for (const ValueSite& site : sites) {
        bool taken = false;
        const std::string name = fs::path(site.file).filename().string();
        const std::string& line = original.at(name)[static_cast<std::size_t>(site.line - 1)];
        const std::string token = line.substr(site.begin, site.end - site.begin);
        const FieldEntry& entry = field_entry(site.field);
        for (const std::string& text : changes(site.field, token)) {
            Files files = original;
            files[name][static_cast<std::size_t>(site.line - 1)].replace(
                site.begin, site.end - site.begin, text);
            const std::string folder = "c" + std::to_string(n++);
            const std::string changed_kif = write_files(dir / folder, files);
            Model m;
            InputCheck check(false, nullptr, nullptr);
            read_input(m, changed_kif, check);
            if (check.errors() > 0) continue;
            taken = true;
            ++changed[site.field];
            const std::string what = name + ":" + std::to_string(site.line) + " " + entry.name +
                                     " " + token + " -> " + text;
            SCOPED_TRACE(what);
            std::map<std::string, std::string> unbroken;
            for (std::size_t b = 0; b < std::size(kBranches); ++b) {
                const int month = kBranches[b].absolute() - m.run.start_month;
                if (month < 0 || month > m.run.n_months) continue;
                const std::string difference = first_difference(points[b], branch_point(m, month));
                const bool late = b + 1 == std::size(kBranches);
                if (late && compared_as_a_setting(entry.acts)) {
                    EXPECT_NE(difference, "") << "a field compared by the table is not found";
                }
                if (late && entry.acts == Acts::only_later) {
                    EXPECT_EQ(difference, "") << "a field that acts only later is found";
                }
                if (!late && acts_on_condition(entry.acts)) {
                    EXPECT_EQ(difference, "") << "a field found before it can have acted";
                }
                if (!difference.empty()) continue;
                // No difference found: the resumed run is the unbroken one.
                if (unbroken.empty()) {
                    const std::string base = dir.file(folder + "/u/branch");
                    Model u;
                    unbroken =
                        outcome([&] { run_simulation(u, request(changed_kif, base)); }, base);
                }
                const std::string base = dir.file(folder + "/r" + std::to_string(b) + "/branch");
                Model r;
                const auto resumed = outcome(
                    [&] { run_resumed(r, request(changed_kif, base), states[b], "s.kst"); }, base);
                EXPECT_TRUE(resumed == unbroken)
                    << "at " << kBranches[b].year << "/" << kBranches[b].month
                    << " the resumed run differs from the unbroken one, and the comparison "
                       "found no difference"
                    << (resumed.count("refused") ? ": " + resumed.at("refused") : "");
            }
            break;
        }
        EXPECT_TRUE(taken || shapes_the_file(site.field, token))
            << "no change of " << site.file << ":" << site.line << " "
            << field_entry(site.field).name << " was read";
    }
    // The values of the run-control file, the programme, both other files,
    // the distribution lines (with a table block) and the function lines.
    for (const Field f :
         {Field::blood_volume, Field::stop_rounds, Field::lt_cum_death, Field::table_probability,
          Field::fn_param1, Field::kill_p_full, Field::drug_name, Field::pretas_test})
        EXPECT_GT(changed[f], 0) << field_entry(f).name;
}

}  // namespace
}  // namespace kes
