// The hostile-input table: every value of every data line of the golden, the edge
// and the programme scenarios' three input files replaced in turn by a
// hostile token (nan,
// inf, -inf, -0, 1e39, 2147483648, -2147483649, letters), and every data line
// by an empty one. Each case must end, within a time limit, either in a
// complete run whose crude output file the reports take whole, or in a
// refusal whose message names the file and the line (or, for the few whose
// exact words scripts match, and which therefore stand without a place, whose
// place kesmodel --check gives). A crash or undefined
// behaviour ends the test executable (it runs under the sanitizers too); a
// hang is caught by the time limit of ctest. Every field of the input field
// table that the scenarios hold is named by at least one refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/kof_check.h"
#include "input/input.h"
#include "input/input_check.h"
#include "input/input_fields.h"
#include "model/model.h"
#include "model/run.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

struct Scenario {
    const char* folder;  // relative to the source tree
    const char* control;
    const char* parameters;
    const char* drugs;
    // Lines of the run-control file made smaller, so that the thousands of
    // cases run in seconds: {line as it stands, line put instead}.
    std::vector<std::pair<std::string, std::string>> smaller;
};

const Scenario kScenarios[] = {
    {"tests/golden/scenario",
     "golden.kif",
     "golden_parameters.txt",
     "golden_drugs.txt",
     {{"300", "100"}}},
    // 1985-2013 instead of 1950-2013: the ten years of warm-up still lie
    // before the first survey.
    {"examples/edge",
     "edge.kif",
     "edge_parameters.txt",
     "edge_drugs.txt",
     {{"1950", "1985"}, {"600", "150"}}},
    {"examples/edge",
     "edge_regular.kif",
     "edge_parameters.txt",
     "edge_drugs.txt",
     {{"1950", "1985"}, {"600", "150"}}},
    // The programme's named lines (treatment ages, tests, stopping rules),
    // with the optional ones that the example leaves out.
    {"examples/programme",
     "ida.kif",
     "programme_parameters.txt",
     "ida.txt",
     {{"1900", "1985"},
      {"2000", "150"},
      {"treat_ages 5", "treat_ages 5 70"},
      {"tas_threshold 0.02",
       "tas_sample 300\ntas_cutoff 6\ntas_delay 6\nantigen_ages 5 70\npretas_ages 5 70\n"
       "pretas_sample 300\nrestart_mda 2"}}},
    {"examples/programme",
     "da.kif",
     "programme_parameters.txt",
     "da.txt",
     {{"1900", "1985"}, {"2000", "150"}}},
};

// The run-control file with its `smaller` lines put in.
std::string made_smaller(const std::string& text, const Scenario& s) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        for (const auto& [from, to] : s.smaller)
            if (line == from) line = to;
        lines.push_back(line);
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

const char* const kTokens[] = {"nan",        "inf",         "-inf", "-0", "1e39",
                               "2147483648", "-2147483649", "abc",  ""};
// "" stands for the empty line: the whole data line is replaced.

// A case may take this long, under the sanitizers too (the longest complete
// run takes a fraction of it).
constexpr double kTimeLimitSeconds = 20.0;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool is_data_line(const std::string& line) {
    return line.empty() || (line[0] != '/' && line[0] != '.');
}

// The start and length of each blank-separated value of a line.
std::vector<std::pair<std::size_t, std::size_t>> values_of(const std::string& line) {
    std::vector<std::pair<std::size_t, std::size_t>> values;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) values.emplace_back(start, i - start);
    }
    return values;
}

struct Outcome {
    bool complete = false;
    std::string message;  // the refusal, when not complete
    double seconds = 0.0;
};

class HostileInputTable : public ::testing::TestWithParam<std::tuple<int, int, int>> {
protected:
    // Runs the scenario with `files[which]` replaced by `text`.
    Outcome run(const Scenario& s, int which, const std::string& text) {
        const std::string names[3] = {s.control, s.parameters, s.drugs};
        for (int f = 0; f < 3; ++f)
            dir_.write(names[f], f == which ? text : originals_[static_cast<std::size_t>(f)]);
        Outcome outcome;
        const auto start = std::chrono::steady_clock::now();
        Model model;
        try {
            run_simulation(model, RunRequest{dir_.file(s.control), dir_.file("run"), 1, false});
            outcome.complete = true;
        } catch (const Fatal& e) {
            outcome.message = e.what();
            remove_failed_outputs(model);
        }
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    }

    // Whether kesmodel --check, on the files as they are now, names the
    // place of an error.
    bool check_names_place(const Scenario& s, const std::regex& names_place) {
        Model model;
        InputCheck check(false, nullptr, nullptr);
        try {
            read_input(model, dir_.file(s.control), check);
        } catch (const Fatal&) {
            return false;
        }
        for (const InputMessage& m : check.messages())
            if (m.is_error && std::regex_search(m.text, names_place)) return true;
        return false;
    }

    test::ScratchDir dir_;
    std::string originals_[3];
};

TEST_P(HostileInputTable, EveryCaseRunsOrIsRefusedWithFileAndLine) {
    const auto [scenario, which, token] = GetParam();
    const Scenario& s = kScenarios[scenario];
    const fs::path folder = fs::path(KES_SOURCE_DIR) / s.folder;
    originals_[0] = made_smaller(test::read_file(folder / s.control), s);
    originals_[1] = test::read_file(folder / s.parameters);
    originals_[2] = test::read_file(folder / s.drugs);
    const std::string file_names[3] = {s.control, s.parameters, s.drugs};
    // A refusal names a file and a line of it: "<file>:<n>", or a data line
    // of the reference page ("<file>: ... (data line 3)").
    const std::regex names_place("(" + std::string(s.control) + "|" + s.parameters + "|" + s.drugs +
                                 R"()(:[0-9]+|: .*data line [0-9]+))");

    // The scenario itself runs whole.
    const Outcome baseline = run(s, which, originals_[which]);
    ASSERT_TRUE(baseline.complete) << baseline.message;

    const std::vector<std::string> lines = lines_of(originals_[which]);
    const std::string hostile = kTokens[token];
    int cases = 0, complete = 0;
    double slowest = 0.0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        if (!is_data_line(lines[l])) continue;
        std::vector<std::string> variants;
        if (hostile.empty()) {
            variants.push_back("");
        } else {
            for (const auto& [start, length] : values_of(lines[l])) {
                std::string line = lines[l];
                line.replace(start, length, hostile);
                variants.push_back(line);
            }
        }
        for (const std::string& variant : variants) {
            std::vector<std::string> changed = lines;
            changed[l] = variant;
            SCOPED_TRACE(file_names[which] + ":" + std::to_string(l + 1) + ": \"" + variant + "\"");
            const Outcome o = run(s, which, joined(changed));
            ++cases;
            slowest = std::max(slowest, o.seconds);
            EXPECT_LT(o.seconds, kTimeLimitSeconds);
            if (o.complete) {
                ++complete;
                std::FILE* f = std::fopen(dir_.file("run.kof").c_str(), "rb");
                ASSERT_NE(f, nullptr);
                const CrudeCheckResult check = check_crude_file(f);
                std::fclose(f);
                EXPECT_EQ(check.status, CrudeCheck::whole_file) << check.problem;
            } else if (!std::regex_search(o.message, names_place)) {
                // A few refusals stand without a place, in the exact words
                // scripts match; kesmodel --check gives the place.
                EXPECT_TRUE(check_names_place(s, names_place)) << o.message;
            }
        }
    }
    EXPECT_GT(cases, 0);
    RecordProperty("cases", cases);
    RecordProperty("complete_runs", complete);
    RecordProperty("slowest_ms", static_cast<int>(1000 * slowest));
}

// Letters in place of each value, read as kesmodel --check reads: every
// number of the field table that the scenarios hold is refused under its own
// label at least once, so the table above reaches every field.
TEST(HostileInputReach, EveryFieldOfTheTableIsReached) {
    std::vector<std::string> messages;
    for (const Scenario& s : kScenarios) {
        const fs::path folder = fs::path(KES_SOURCE_DIR) / s.folder;
        const std::string names[3] = {s.control, s.parameters, s.drugs};
        std::string originals[3] = {made_smaller(test::read_file(folder / s.control), s),
                                    test::read_file(folder / s.parameters),
                                    test::read_file(folder / s.drugs)};
        test::ScratchDir dir;
        for (int which = 0; which < 3; ++which) {
            const std::vector<std::string> lines = lines_of(originals[which]);
            for (std::size_t l = 0; l < lines.size(); ++l) {
                if (!is_data_line(lines[l])) continue;
                for (const auto& [start, length] : values_of(lines[l])) {
                    std::vector<std::string> changed = lines;
                    changed[l].replace(start, length, "abc");
                    for (int f = 0; f < 3; ++f)
                        dir.write(names[f], f == which ? joined(changed) : originals[f]);
                    Model model;
                    InputCheck check(false, nullptr, nullptr);
                    try {
                        read_input(model, dir.file(s.control), check);
                    } catch (const Fatal&) {
                    }
                    for (const InputMessage& m : check.messages())
                        if (m.is_error) messages.push_back(m.text);
                }
            }
        }
    }
    // Fields that none of these scenarios holds: they are reached by the
    // readers' own tests.
    const std::set<std::string> not_held = {"smear_count_dist.param2",
                                            "survey_interval",
                                            "value",
                                            "probability",
                                            "n_rows",
                                            "param3",
                                            "param4",
                                            "tas_design_threshold",
                                            "tas_design_effect",
                                            "sterile_months",
                                            "sterile_months_drug"};
    for (const FieldEntry& entry : field_table()) {
        if (entry.type != FieldType::whole && entry.type != FieldType::real) continue;
        if (entry.place == FieldPlace::seed_file || not_held.count(entry.name) > 0) continue;
        SCOPED_TRACE(entry.name);
        const std::string label = std::string(": ") + entry.label;
        bool reached = false;
        for (const std::string& m : messages)
            if (m.find(label) != std::string::npos && m.find("\"abc\"") != std::string::npos)
                reached = true;
        EXPECT_TRUE(reached) << "no refusal names " << entry.label;
    }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<int, int, int>>& info) {
    const auto [scenario, which, token] = info.param;
    static const char* const files[3] = {"control", "parameters", "drugs"};
    static const char* const tokens[] = {"nan",       "inf",        "minus_inf",       "minus0",
                                         "1e39",      "2147483648", "minus2147483649", "letters",
                                         "empty_line"};
    std::string name = kScenarios[scenario].control;
    name = name.substr(0, name.find('.'));
    return name + "_" + files[which] + "_" + tokens[token];
}

INSTANTIATE_TEST_SUITE_P(AllFiles, HostileInputTable,
                         ::testing::Combine(::testing::Range(0, 5), ::testing::Range(0, 3),
                                            ::testing::Range(0, 9)),
                         case_name);

}  // namespace
}  // namespace kes
