// Runs that go on from a saved state, in the process, on variants of the
// golden scenario (300 persons 1990-2010; surveys 2000/07, 2003/07, 2006/07,
// 2009/01 with detailed output and a cohort; rounds 2001/01 (drug 1), 2002/01
// (drug 2), 2003/01, 2004/01 (selective) with drug memory; vector control
// 2004/01-2005/12): what may differ after the branch point gives the bytes
// of an unbroken run of the changed files, what differs before it is refused
// with the first difference named, and a restored state is the saved one.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "model/output_file.h"
#include "model/run.h"
#include "model/setup.h"
#include "state/model_state.h"
#include "state/saved_run.h"
#include "state/state_file.h"
#include "support/crude_records.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScratchDir;
using test::write_file;

const fs::path kScenario = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";

enum class In { kif, parameters, drugs };

// A physical line of one of the three files replaced (the text may hold
// line ends, to add lines).
struct Edit {
    In file;
    int line;
    const char* text;
};

const char* file_name(In f) {
    return f == In::kif          ? "golden.kif"
           : f == In::parameters ? "golden_parameters.txt"
                                 : "golden_drugs.txt";
}

// The golden scenario in its own folder `dir/name`, with the edits made;
// returns the run-control file.
std::string write_variant(const ScratchDir& dir, const std::string& name,
                          const std::vector<Edit>& edits) {
    const fs::path folder = dir / name;
    fs::create_directories(folder);
    for (const In f : {In::kif, In::parameters, In::drugs}) {
        std::istringstream in(read_file(kScenario / file_name(f)));
        std::string out, line;
        for (int n = 1; std::getline(in, line); ++n) {
            for (const Edit& e : edits)
                if (e.file == f && e.line == n) line = e.text;
            out += line + "\n";
        }
        write_file(folder / file_name(f), out);
    }
    return (folder / "golden.kif").string();
}

RunRequest request(const std::string& kif, const std::string& base) {
    RunRequest r;
    r.control_file = kif;
    r.base_name = base;
    r.seed = 4711;
    r.input_warnings = false;
    return r;
}

// The state of the unbroken run of `kif` at the end of `year`/`month`.
std::vector<unsigned char> saved_state(const std::string& kif, const std::string& base, int year,
                                       int month) {
    std::vector<unsigned char> bytes;
    StateSave save;
    save.absolute_month = 12 * year + month - 1;
    save.bytes = &bytes;
    Model m;
    run_saving_state(m, request(kif, base), save);
    return bytes;
}

// Runs `kif` from the state; "" or the message it is refused with.
std::string resume(const std::vector<unsigned char>& state, const std::string& kif,
                   const std::string& base, const StateSave& save = {}) {
    Model m;
    try {
        run_resumed(m, request(kif, base), state, "s.kst", save);
    } catch (const Fatal& e) {
        remove_failed_outputs(m);
        return e.what();
    }
    return "";
}

std::string unbroken(const std::string& kif, const std::string& base) {
    Model m;
    run_simulation(m, request(kif, base));
    return read_file(base + ".kof");
}

struct Case {
    const char* what;
    std::vector<Edit> edits;
    const char* refused;  // a part of the message; nullptr: the run goes on
};

// Branch point: the end of 2002/06, after the first survey and two rounds.
TEST(ResumedRun, WhatChangesAfterTheBranchPointRunsAndWhatChangesBeforeIsRefused) {
    const std::vector<Case> cases = {
        // After the branch point anything may differ.
        {"a later round's coverage", {{In::kif, 29, "2003 1 0.9 1 0"}}, nullptr},
        {"a round added after",
         {{In::kif, 23, "5 1"}, {In::kif, 30, "2004 1 0.5 1 1\n2005 1 0.8 2 0"}},
         nullptr},
        {"no rounds after",
         {{In::kif, 23, "2 1"}, {In::kif, 29, "/"}, {In::kif, 30, "/"}},
         nullptr},
        {"a new drug, remembered in a slot of its own",
         {{In::kif, 30, "2004 1 0.5 3 1"},
          {In::drugs, 2, "3"},
          {In::drugs, 22,
           "0 0 1 0 0.99 0 0\nmoxidectin\n0.2 0.1\n0 0 1 1 0.4 0 0\n1\n0.1 0.5\n0 0 1 1 0.5 0 0\n"
           "0.95 0\n0 0 1 0 0.99 0 0"}},
         nullptr},
        {"other vector control", {{In::kif, 21, "2003 1 2008 12 80"}}, nullptr},
        {"a survey added after: more history, another .dko header",
         {{In::kif, 9, "5 1 1"}, {In::kif, 15, "2008 1\n2009 1"}},
         nullptr},
        {"a later end", {{In::kif, 34, "2015"}}, nullptr},
        // Before it, nothing may.
        {"the biology",
         {{In::parameters, 58, "0.91"}},
         "the mf survival (mf_survival, parameter file) is 0.91"},
        {"the start year",
         {{In::kif, 32, "1991"}},
         "the start year (start_year, run-control file) is 1991"},
        {"the initial size", {{In::kif, 36, "301"}}, "the initial population size"},
        {"an earlier round's coverage",
         {{In::kif, 27, "2001 1 0.8 1 0"}},
         "in 2001/01 this run has round 1 (coverage 0.8, drug 1, not selective), and the run that "
         "saved the state had round 1 (coverage 0.7"},
        {"a round moved before the branch point",
         {{In::kif, 29, "2002 3 0.7 1 0"}},
         "in 2002/03 this run has round 3"},
        {"a survey moved",
         {{In::kif, 12, "2000 8"}},
         "in 2000/07 this run has nothing, and the run that saved the state had survey 1 (the "
         "first)"},
        {"vector control that began before",
         {{In::kif, 21, "2002 1 2005 12 60"}},
         "in 2002/01 this run has round 2 (coverage 0.7, drug 2, not selective) and vector control "
         "until 2002/06 (bites x 0.4)"},
        {"a drug given before",
         {{In::drugs, 16, "0.1 0.4"}},
         "the probability of no kill (kill_p_none, drug file) of drug 2 is 0.4 in this run"},
        {"the drug memory",
         {{In::drugs, 4, "0"}},
         "the drug-memory switch (keep_drug_memory, drug file) is 0"},
        {"the compliance mode",
         {{In::kif, 23, "4 2"}},
         "the compliance mode (compliance_mode, run-control file) is 2"},
        {"the blood volume of the smears",
         {{In::kif, 7, "2"}},
         "the blood volume (blood_volume, run-control file)"},
        {"the detailed output's columns",
         {{In::kif, 17, "1 1 1 1 0 1"}},
         "the female-worm column switch (dko_fw, run-control file) is 0 in this run"},
        {"an end before the branch point",
         {{In::kif, 34, "2002"}},
         "this run ends before that month (it goes from 1990/01 to 2002/01)"},
        {"a stopping rule for rounds already held",
         {{In::kif, 48, "90 10\nstop_mda 2 0.5 1"}},
         "the programme's settings (run-control file) is used before the branch point in this "
         "run, and not used before it in the run that saved the state"},
    };
    ScratchDir dir;
    const std::string original = write_variant(dir, "original", {});
    const std::vector<unsigned char> state = saved_state(original, dir.file("o"), 2002, 6);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string name = "v" + std::to_string(i);
        const std::string kif = write_variant(dir, name, c.edits);
        const std::string resumed = dir.file(name + "_resumed");
        const std::string message = resume(state, kif, resumed);
        if (c.refused != nullptr) {
            EXPECT_NE(message.find(c.refused), std::string::npos) << message;
            EXPECT_NE(message.find(kif + ": cannot go on from s.kst (saved at the end of 2002/06"),
                      std::string::npos)
                << message;
            EXPECT_FALSE(fs::exists(resumed + ".kof"));
            continue;
        }
        ASSERT_EQ(message, "");
        const std::string whole = dir.file(name + "_unbroken");
        EXPECT_TRUE(read_file(resumed + ".kof") == unbroken(kif, whole));
        EXPECT_TRUE(read_file(resumed + ".dko") == read_file(whole + ".dko"));
    }
}

// Before the first survey and round the smears, the detailed output and the
// programme have not been used, so they may differ too; the programme's side
// files are those of the unbroken run.
TEST(ResumedRun, SettingsFirstUsedAfterTheBranchPointMayDiffer) {
    ScratchDir dir;
    const std::string original = write_variant(dir, "original", {});
    const std::vector<unsigned char> state = saved_state(original, dir.file("o"), 1995, 1);
    const std::string kif = write_variant(dir, "v",
                                          {{In::kif, 7, "2"},
                                           {In::kif, 9, "4 0 0"},
                                           {In::kif, 17, "0 0 0 0 0 0"},
                                           {In::kif, 48,
                                            "90 10\ntreat_ages 2\nantigen_test 0.9 0.98\n"
                                            "antigen_at_surveys 1\nstop_mda 2 0.5 1\n"
                                            "tas_followup 12 12"}});
    for (const char* folder : {"a", "b"}) fs::create_directories(dir / folder);
    ASSERT_EQ(resume(state, kif, dir.file("a/run")), "");
    const std::string whole = unbroken(kif, dir.file("b/run"));
    EXPECT_TRUE(read_file(dir.file("a/run.kof")) == whole);
    EXPECT_FALSE(fs::exists(dir.file("a/run.dko")));
    for (const char* side : {"run.ag.csv", "run.tas.csv", "run.mda.csv"}) {
        SCOPED_TRACE(side);
        ASSERT_TRUE(fs::exists(dir / "b" / side));
        EXPECT_EQ(read_file(dir / "a" / side), read_file(dir / "b" / side));
    }
}

// A state restored into a model and saved again is the state saved; a run
// resumed from it reaches a later month in the state of the unbroken run.
// (The runs' outputs have one name in four folders: a state holds the
// scenario name of its side files' rows.)
TEST(ResumedRun, ARestoredStateIsTheSavedOneAndGoesOnAsTheUnbrokenRun) {
    ScratchDir dir;
    const std::string kif = write_variant(dir, "original", {});
    for (const char* folder : {"a", "b", "c", "d"}) fs::create_directories(dir / folder);
    for (const int month :
         {1, 6, 7, 12}) {  // of 2003: before, at and after a survey, and a year on
        SCOPED_TRACE(month);
        const std::vector<unsigned char> state = saved_state(kif, dir.file("a/run"), 2003, month);
        const std::span<const unsigned char> payload = open_state(state, "s.kst");

        Model m;
        read_run_input(m, request(kif, dir.file("b/run")));
        SavedState decoded = decode_state(payload, m);
        const BranchPoint point = decoded.point;
        m.crude_file.keep_copy = m.detail_file.keep_copy = true;
        create_output(m.crude_file, dir.file("b/run.kof"), true);
        prepare_model(m);
        restore_state(m, std::move(decoded));
        EXPECT_TRUE(encode_state(m, point, kif) ==
                    std::vector<unsigned char>(payload.begin(), payload.end()));
        discard_outputs(m);

        std::vector<unsigned char> resumed_later;
        StateSave save;
        save.absolute_month = 12 * 2005 + 2;
        save.bytes = &resumed_later;
        ASSERT_EQ(resume(state, kif, dir.file("c/run"), save), "");
        EXPECT_TRUE(saved_state(kif, dir.file("d/run"), 2005, 3) == resumed_later);
        EXPECT_TRUE(read_file(dir.file("c/run.kof")) == read_file(dir.file("d/run.kof")));
    }
}

// A future seed starts the stream afresh at the end of its month. The run
// that saves its state there and the run that goes on from that state with
// the same future seed give the bytes of the unbroken run with it, the
// programme's side files too (their streams key on the new seed); the state
// holds the history alone. Up to that month the records are those of the run
// without a future seed; after it they differ, and differ between two
// future seeds. A future seed before the month of the state is refused.
TEST(ResumedRun, AFutureSeedStartsTheStreamAfreshAtItsMonthWhereverTheRunBranches) {
    ScratchDir dir;
    const std::string kif =
        write_variant(dir, "v",
                      {{In::kif, 48,
                        "90 10\nantigen_test 0.9 0.98\nantigen_at_surveys 1\nstop_mda 2 0.5 1\n"
                        "tas_followup 12 12"}});
    constexpr int kBranch = 12 * 2003 + 5;  // 2003/06, between the first two surveys
    const auto with_future = [&](const std::string& base, int seed) {
        RunRequest r = request(kif, base);
        r.future = {kBranch, seed};
        return r;
    };
    for (const char* folder : {"a", "b", "c", "d", "e"}) fs::create_directories(dir / folder);
    {
        Model m;
        run_simulation(m, with_future(dir.file("a/run"), 99));
    }
    std::vector<unsigned char> state, history;
    StateSave save;
    save.absolute_month = kBranch;
    save.bytes = &state;
    {
        Model m;
        run_saving_state(m, with_future(dir.file("b/run"), 99), save);
    }
    {
        Model m;
        run_resumed(m, with_future(dir.file("c/run"), 99), state, "s.kst");
    }
    save.bytes = &history;
    {
        Model m;
        run_saving_state(m, request(kif, dir.file("d/run")), save);
    }
    {
        Model m;
        run_simulation(m, with_future(dir.file("e/run"), 100));
    }
    EXPECT_TRUE(state == history);
    for (const char* file : {"run.kof", "run.dko", "run.ag.csv", "run.tas.csv", "run.mda.csv"}) {
        SCOPED_TRACE(file);
        const std::string a = read_file(dir / "a" / file);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(read_file(dir / "b" / file) == a);
        EXPECT_TRUE(read_file(dir / "c" / file) == a);
    }
    const auto records = [&](const char* folder) {
        return test::records_of(dir.file(std::string(folder) + "/run.kof"));
    };
    const std::vector<SurveyRecord> future = records("a"), none = records("d"),
                                    other = records("e");
    ASSERT_EQ(future.size(), 4u);
    ASSERT_EQ(none.size(), 4u);
    ASSERT_EQ(other.size(), 4u);
    const auto same = [](const SurveyRecord& x, const SurveyRecord& y) {
        const int n = static_cast<int>(x.sex[0].examined.size()) - 1;
        const int m = static_cast<int>(x.sex[0].mf_count_freq.size()) / (n + 1);
        std::vector<unsigned char> bx, by;
        encode_record(x, n, m, bx);
        encode_record(y, n, m, by);
        return bx == by;
    };
    EXPECT_TRUE(same(future[0], none[0]));
    EXPECT_TRUE(same(future[0], other[0]));
    for (std::size_t k = 1; k < future.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_FALSE(same(future[k], none[k]));
        EXPECT_FALSE(same(future[k], other[k]));
    }
    Model m;
    RunRequest early = with_future(dir.file("c/early"), 99);
    early.future.absolute_month = 12 * 2002;
    try {
        run_resumed(m, early, state, "s.kst");
        ADD_FAILURE() << "a future seed before the state's month ran";
    } catch (const Fatal& e) {
        EXPECT_EQ(std::string(e.what()),
                  "--future-seed 2002/01 is before the month of the state the run goes on from "
                  "(2003/06), which holds the stream as it was then\n");
    }
    remove_failed_outputs(m);
    EXPECT_FALSE(fs::exists(dir.file("c/early.kof")));
}

}  // namespace
}  // namespace kes
