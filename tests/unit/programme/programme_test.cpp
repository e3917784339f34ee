// The programme beyond the run control's rounds and surveys: the side streams,
// eligibility for treatment, the antigen test against the worm carriers, and
// the rule that stops MDA, on small models and on the test scenario.
#include "programme/programme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "input/input.h"
#include "model/calendar.h"
#include "model/demography.h"
#include "model/host_update.h"
#include "model/month.h"
#include "model/output_file.h"
#include "model/run.h"
#include "model/setup.h"
#include "model/survey_output.h"
#include "model/transmission.h"
#include "model/treatment.h"
#include "support/crude_records.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::records_of;

using test::add_person;
using test::fixed;
using test::make_minimal_model;
using test::read_file;
using test::ScratchDir;
using test::set_up_in;

TEST(SideStream, KnownAnswers) {
    // SplitMix64 from state 0: the generator's published first output.
    SideStream zero;
    EXPECT_EQ(side_next(zero), 0xE220A8397B1DCDAFull);
    // The documented key of a survey's stream, and its first draw.
    SideStream s = side_stream(1, SideStreamKind::antigen, 24000);
    EXPECT_EQ(s.state, 0x200006FA66D3906Dull);
    EXPECT_EQ(side_next(s), 0xB98CCF4FF369D65Dull);
    SideStream t = side_stream(-5, SideStreamKind::tas_programme, 23999);
    EXPECT_EQ(t.state, 0x4836A615C7AE0526ull);
    EXPECT_EQ(side_uniform(t), 0.9012927499566417);
    // Another kind or month of the same run is another stream.
    EXPECT_NE(side_stream(1, SideStreamKind::tas_given, 24000).state,
              side_stream(1, SideStreamKind::antigen, 24000).state);
    EXPECT_NE(side_stream(1, SideStreamKind::antigen, 24001).state,
              side_stream(1, SideStreamKind::antigen, 24000).state);
}

TEST(Programme, CutOffsBelowAThresholdInWholeNumbers) {
    struct Case {
        int ppm;
        int tested;
        int cutoff;
    };
    const Case cases[] = {
        {20000, 1000, 19},  // 20 would be 2 %, not below it
        {20000, 1050, 20}, {20000, 1692, 33}, {20000, 30, 0}, {10000, 1939, 19},
        {10000, 100, 0},   {20000, 0, -1},    {0, 500, -1},  // a threshold of 0: nothing is below
                                                             // it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppm) + " of " + std::to_string(c.tested));
        EXPECT_EQ(cutoff_below(c.ppm, c.tested), c.cutoff);
    }
}

// ---- Eligibility for treatment, on the minimal model.

// One drug that kills some worms, one round in month 0.
void one_round(Model& m, int compliance_mode, float coverage) {
    DrugProfile drug;
    drug.kill_dist = fixed(0.5f);
    drug.kill_males = 1;
    drug.fecundity_dist = fixed(0.0f);
    drug.mf_kill_dist = fixed(0.0f);
    test::one_round(m, drug, compliance_mode, coverage);
}

void limit_ages(Model& m, AgeRange ages) {
    m.run.programme.given = true;
    m.run.programme.eligibility_on = !ages.everyone();
    m.run.programme.round_ages = {ages};
}

PersonId adult_with_worms(Model& m, int age_years) {
    const PersonId id = add_person(m, kWomen, 48 * age_years);
    for (int w = 0; w < 6; ++w) {
        m.population.add_worm(id, FemaleWorm{0, 100000, 1.0f});
        m.population.add_worm(id, MaleWorm{0, 100000});
    }
    return id;
}

TEST(Eligibility, AnAgeRangeNobodyIsInTreatsNobodyAndDrawsNothing) {
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        ScratchDir dir;
        Model m;
        make_minimal_model(m);
        one_round(m, mode, 1.0f);
        limit_ages(m, AgeRange{70, 75});
        set_up_in(m, dir);
        for (int i = 0; i < 50; ++i) adult_with_worms(m, 20 + i);  // ages 20 .. 69
        const std::uint32_t state = m.random.state;
        treatment_round(m);
        EXPECT_EQ(m.random.state, state);
        ASSERT_EQ(m.programme.rounds.size(), 1u);
        const RoundRecord& r = m.programme.rounds[0];
        EXPECT_EQ(r.population, 50);
        EXPECT_EQ(r.eligible, 0);
        EXPECT_EQ(r.treated, 0);
        EXPECT_FALSE(r.effective);
        for (const PersonId id : m.population.list())
            EXPECT_EQ(m.population.n_female_worms(id), 6u);
    }
}

// The adults of a population with children among them, the children not
// eligible, are treated exactly as the same adults alone without an age
// limit: the same persons, the same worms killed, the same stream after.
TEST(Eligibility, TheEligibleDrawAsWithoutAnAgeLimit) {
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        ScratchDir dir_alone, dir_mixed;
        Model alone, mixed;
        for (Model* m : {&alone, &mixed}) {
            make_minimal_model(*m);
            one_round(*m, mode, 0.6f);
        }
        limit_ages(mixed, AgeRange{15, 60});
        set_up_in(alone, dir_alone, 77);
        set_up_in(mixed, dir_mixed, 77);
        std::vector<PersonId> adults_alone, adults_mixed;
        for (int i = 0; i < 200; ++i) {
            adults_alone.push_back(adult_with_worms(alone, 20 + i % 40));
            adult_with_worms(mixed, 1 + i % 14);  // a child
            adults_mixed.push_back(adult_with_worms(mixed, 20 + i % 40));
            if (i % 3 == 0) adult_with_worms(mixed, 61 + i % 20);  // beyond the ages
        }
        treatment_round(alone);
        treatment_round(mixed);
        EXPECT_EQ(alone.random.state, mixed.random.state);
        for (std::size_t i = 0; i < adults_alone.size(); ++i) {
            EXPECT_EQ(alone.population.n_female_worms(adults_alone[i]),
                      mixed.population.n_female_worms(adults_mixed[i]));
            EXPECT_EQ(alone.population.n_male_worms(adults_alone[i]),
                      mixed.population.n_male_worms(adults_mixed[i]));
        }
        const RoundRecord& r = mixed.programme.rounds.at(0);
        EXPECT_EQ(r.eligible, 200);
        EXPECT_GT(r.treated, 60);
        EXPECT_LT(r.treated, 180);
        for (const PersonId id : mixed.population.list()) {
            const int age = -mixed.population[id].birth_time / 48;
            if (age < 15 || age > 60) {
                EXPECT_EQ(mixed.population.n_female_worms(id), 6u);
            }
        }
    }
}

// ---- The antigen test of an antigen survey of its own, on the minimal model
// (survey age classes below 20 and 20-79).

TEST(AntigenTest, AnAntigenSurveyOfItsOwnTestsEveryoneOfTheAgesInReach) {
    struct Case {
        AgeRange ages;
        int tested;
        int positive;
    };
    const Case cases[] = {
        {AgeRange{}, 6, 3},        // everyone of the age classes: not the man of 85
        {AgeRange{10, 40}, 3, 2},  // ages 10 .. 40
        {AgeRange{90, 95}, 0, 0},  // an age range nobody is in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ages.min);
        ScratchDir dir;
        Model m;
        make_minimal_model(m);
        m.run.n_months = 1;
        ProgrammeSettings& s = m.run.programme;
        s.given = true;
        s.antigen_month = {1};
        s.antigen_ages = c.ages;
        set_up_in(m, dir);
        // Ages 5, 12, 30, 40, 50, 70 and 85; mature worms in the 12-, 30-,
        // 70- and 85-year-olds.
        for (const int age : {5, 12, 30, 40, 50, 70, 85}) {
            const PersonId id = add_person(m, age % 2 == 0 ? kMen : kWomen, 48 * age);
            if (age == 12 || age == 30 || age == 70 || age == 85)
                m.population.add_worm(id, MaleWorm{-10, 100000});
        }
        m.params.lt_age = {0, 20, 90};
        m.params.fertility_by_year.assign(91, 0.0f);
        m.exposure_by_tick_age[0].assign(48 * 92, 1.0f);
        m.exposure_by_tick_age[1].assign(48 * 92, 1.0f);
        m.params.warmup_infection_rate = 0.0f;
        m.params.transmission_factor = 0.0f;
        run_months(m);
        // Both sexes, all ages: the row of the side file.
        const std::string rows = read_file(dir / "run.ag.csv");
        const auto total = [&](const std::string& measure) {
            const std::string key = ",both,0,," + measure + ",";
            const std::size_t at = rows.find(key);
            return at == std::string::npos ? -1 : std::stoi(rows.substr(at + key.size()));
        };
        EXPECT_EQ(total("antigen_tested"), c.tested);
        EXPECT_EQ(total("antigen_positive"), c.positive);
    }
}

// ---- The stopping rule's decisions, step by step on the minimal model: rounds
// recorded as effective or not, surveys whose smear counts and children are
// set by hand, a perfect antigen test (so a TAS finds exactly the carriers).

// A step of the programme: a round (effective or not) or a survey month.
struct Step {
    bool survey = false;
    bool effective = false;          // a round
    int examined = 0, mf = 0;        // a survey: persons examined, positive smears ...
    int children = 0, carriers = 0;  // ... children of the TAS ages, of them carriers
    const char* held = "";           // the surveys it holds: "pretas:1 tas1:0" (1: passed)
};

Step round_of(bool effective) { return Step{false, effective, 0, 0, 0, 0, ""}; }
Step survey_of(int examined, int mf, int children, int carriers, const char* held) {
    return Step{true, false, examined, mf, children, carriers, held};
}

// The minimal model with the stopping rule, waiting for `rounds` effective
// rounds before its first pre-TAS.
ProgrammeSettings& with_stopping_rule(Model& m, int rounds) {
    make_minimal_model(m);
    ProgrammeSettings& s = m.run.programme;
    s.given = true;
    s.stop_on = 1;
    s.stop_rounds = rounds;
    return s;
}

// Plays the steps a month apart; returns the surveys each held, as `held` spells them.
std::vector<std::string> play(Model& m, const std::vector<Step>& steps) {
    std::vector<std::string> held;
    for (const Step& step : steps) {
        ++m.clock.month;
        m.clock.now += kTicksPerMonth;
        if (!step.survey) {
            RoundRecord r;
            r.round = static_cast<int>(m.programme.rounds.size()) + 1;
            r.month = m.clock.month;
            r.effective = step.effective;
            record_round(m, r);
            held.emplace_back("");
            continue;
        }
        m.flags.write_survey_record = 1;
        set_programme_flags(m);
        m.flags.write_survey_record = 0;
        // The host update lists the persons of a pre-TAS and the children only
        // when they are held in the month.
        if (m.programme.pretas_now) {
            m.programme.pretas_persons.assign(static_cast<std::size_t>(step.examined), 0);
            std::fill_n(m.programme.pretas_persons.begin(), step.mf, std::uint8_t{1});
        }
        if (m.programme.children_now) {
            m.programme.children.assign(static_cast<std::size_t>(step.children), 0);
            std::fill_n(m.programme.children.begin(), step.carriers, std::uint8_t{1});
        }
        const std::size_t before = m.programme.surveys.size();
        close_programme_month(m);
        std::string text;
        for (std::size_t i = before; i < m.programme.surveys.size(); ++i) {
            const ProgrammeSurvey& r = m.programme.surveys[i];
            if (!text.empty()) text += ' ';
            text += r.kind == ProgrammeSurvey::Kind::pretas ? "pretas:"
                    : r.kind == ProgrammeSurvey::Kind::tas1 ? "tas1:"
                    : r.kind == ProgrammeSurvey::Kind::tas2 ? "tas2:"
                                                            : "tas3:";
            text += r.passed ? '1' : '0';
        }
        held.push_back(text);
    }
    return held;
}

TEST(StoppingRule, DecisionsOfPreTasAndTasOnHandMadeSurveys) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool stopped;
    };
    // stop_mda 2 0.65 1: two effective rounds before the first pre-TAS, one
    // more after a failure; a pre-TAS passes below 1 % (at most 1 of 200, 0 of
    // 100), a TAS below 2 % of the children (at most 1 of 100, 0 of 50).
    const Step yes = round_of(true), no = round_of(false);
    const std::vector<Case> cases = {
        {"no pre-TAS before two effective rounds",
         {yes, no, survey_of(200, 0, 100, 0, ""), no, survey_of(200, 0, 100, 0, "")},
         false},
        {"a pre-TAS and a TAS 1 passed: MDA stops",
         {yes, yes, survey_of(200, 1, 100, 1, "pretas:1 tas1:1")},
         true},
        {"exactly 1 % fails the pre-TAS",
         {yes, yes, survey_of(200, 2, 100, 0, "pretas:0"),
          survey_of(200, 0, 100, 0, ""),  // one more effective round first
          no, survey_of(200, 0, 100, 0, ""), yes, survey_of(200, 0, 100, 0, "pretas:1 tas1:1")},
         true},
        {"exactly 2 % fails the TAS",
         {yes, yes, survey_of(200, 0, 100, 2, "pretas:1 tas1:0"), survey_of(200, 0, 100, 0, ""),
          yes, survey_of(200, 0, 50, 1, "pretas:1 tas1:0"), yes,
          survey_of(200, 0, 50, 0, "pretas:1 tas1:1")},
         true},
        {"nobody examined, no child: neither passes",
         {yes, yes, survey_of(0, 0, 100, 0, "pretas:0"), yes,
          survey_of(200, 0, 0, 0, "pretas:1 tas1:0")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Model m;
        ProgrammeSettings& s = with_stopping_rule(m, 2);
        s.stop_retry_rounds = 1;
        m.run.round_drug.assign(c.steps.size(), 1);  // the rounds' drug, for their records
        set_up_in(m, dir);
        const std::vector<std::string> held = play(m, c.steps);
        ASSERT_EQ(held.size(), c.steps.size());
        for (std::size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i], c.steps[i].held) << i;
        EXPECT_EQ(rounds_stopped(m), c.stopped);
        EXPECT_EQ(m.programme.stop_month, c.stopped ? m.clock.month : -1);
    }
}

// A failed TAS 2 changes nothing, or with restart_mda gives MDA again: the
// rounds are no longer cancelled, and the next pre-TAS waits for the rounds
// it names.
TEST(StoppingRule, AFailedTas2RestartsMdaWhenTheRuleSaysSo) {
    const Step yes = round_of(true);
    for (const int restart : {0, 1}) {
        SCOPED_TRACE(restart);
        ScratchDir dir;
        Model m;
        ProgrammeSettings& s = with_stopping_rule(m, 2);
        s.tas2_after = 1;  // TAS 2 at the next survey step
        s.restart_rounds = restart;
        m.run.round_drug.assign(8, 1);
        set_up_in(m, dir);
        std::vector<std::string> held =
            play(m, {yes, yes, survey_of(200, 1, 100, 1, "pretas:1 tas1:1"),
                     survey_of(200, 0, 100, 2, "tas2:0")});
        EXPECT_EQ(held.back(), "tas2:0");
        EXPECT_EQ(rounds_stopped(m), restart == 0);
        if (restart == 0) continue;
        EXPECT_EQ(m.programme.stop_month, -1);
        // One more effective round, then a pre-TAS and TAS 1 that stop MDA again.
        held = play(
            m, {survey_of(200, 0, 100, 0, ""), yes, survey_of(200, 0, 100, 0, "pretas:1 tas1:1")});
        EXPECT_EQ(held, (std::vector<std::string>{"", "", "pretas:1 tas1:1"}));
        EXPECT_TRUE(rounds_stopped(m));
    }
}

// The pre-TAS of a sentinel site: pretas_sample of the persons it can take,
// drawn without replacement from a stream of its own.
TEST(StoppingRule, APreTasSampleTestsThatManyOfThePersonsOfItsAges) {
    ScratchDir dir;
    Model m;
    ProgrammeSettings& s = with_stopping_rule(m, 0);
    s.pretas_sample = 100;
    set_up_in(m, dir);
    play(m, {survey_of(200, 150, 100, 0, "pretas:0")});
    const ProgrammeSurvey& r = m.programme.surveys.at(0);
    EXPECT_EQ(r.eligible, 200);
    EXPECT_EQ(r.tested, 100);
    // 150 of 200 positive: a sample of 100 holds 50 to 100 of them.
    EXPECT_GE(r.positive, 50);
    EXPECT_LE(r.positive, 100);
    EXPECT_EQ(r.ages, (AgeRange{5, kNoAgeLimit}));  // WHO's ages by default
}

// The pre-TAS takes the persons the survey examined of its ages: with ages 5
// and over, the positive smears of the under-fives do not count.
TEST(StoppingRule, APreTasTakesTheExaminedOfItsAges) {
    struct Case {
        AgeRange ages;
        int eligible, positive;
    };
    const Case cases[] = {{AgeRange{5, kNoAgeLimit}, 3, 0}, {AgeRange{}, 5, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ages.min);
        ScratchDir dir;
        Model m;
        ProgrammeSettings& s = with_stopping_rule(m, 0);
        m.run.n_months = 1;
        m.run.n_surveys = 1;
        m.run.survey_month = {1};
        s.pretas_ages = c.ages;
        set_up_in(m, dir);
        for (const int age : {2, 3, 10, 30, 40}) {
            const PersonId id = add_person(m, kWomen, 48 * age + 24);
            if (age < 5) m.population[id].mf_density = 50.0f;  // a positive smear
        }
        m.exposure_by_tick_age[0].assign(48 * 82, 1.0f);
        m.exposure_by_tick_age[1].assign(48 * 82, 1.0f);
        m.params.transmission_factor = 0.0f;
        run_months(m);
        ASSERT_FALSE(m.programme.surveys.empty());
        const ProgrammeSurvey& r = m.programme.surveys[0];
        EXPECT_EQ(r.kind, ProgrammeSurvey::Kind::pretas);
        EXPECT_EQ(r.eligible, c.eligible);
        EXPECT_EQ(r.tested, c.eligible);
        EXPECT_EQ(r.positive, c.positive);
    }
}

// A round is effective when it treats more than the stopping rule's share of
// the whole population, eligible or not: selective rounds treat exactly the
// persons flagged mf-positive, 13 of 20 is 65 % and not above it.
TEST(StoppingRule, ARoundIsEffectiveAboveTheCoverageOfTheWholePopulation) {
    struct Case {
        int flagged;
        AgeRange ages;
        bool effective;
    };
    const Case cases[] = {
        {13, AgeRange{}, false},
        {14, AgeRange{}, true},
        {14, AgeRange{0, 29}, false},  // the ten aged 30 and over are passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flagged) + " flagged, ages up to " +
                     std::to_string(c.ages.max));
        ScratchDir dir;
        Model m;
        make_minimal_model(m);
        one_round(m, 0, 0.5f);
        m.run.round_selective = {1};
        limit_ages(m, c.ages);
        m.run.programme.stop_on = 1;
        set_up_in(m, dir);
        for (int i = 0; i < 20; ++i) {
            const PersonId id = adult_with_worms(m, 20 + i);
            if (i < c.flagged) m.population[id].set(kMfPositive);
        }
        treatment_round(m);
        const RoundRecord& r = m.programme.rounds.at(0);
        EXPECT_EQ(r.population, 20);
        EXPECT_EQ(r.treated, c.ages.everyone() ? c.flagged : 10);
        EXPECT_EQ(r.effective, c.effective);
        EXPECT_EQ(m.programme.effective_rounds, c.effective ? 1 : 0);
    }
}

// Once MDA has stopped, every round is cancelled when its month comes, draws
// nothing and treats nobody.
TEST(StoppingRule, ACancelledRoundDrawsNothing) {
    ScratchDir dir;
    Model m;
    make_minimal_model(m);
    one_round(m, 0, 1.0f);
    m.run.programme.given = true;
    m.run.programme.stop_on = 1;
    set_up_in(m, dir);
    for (int i = 0; i < 20; ++i) adult_with_worms(m, 20 + i);
    m.programme.phase = StopPhase::stopped;
    const std::uint32_t state = m.random.state;
    treatment_round(m);
    EXPECT_EQ(m.random.state, state);
    ASSERT_EQ(m.programme.rounds.size(), 1u);
    EXPECT_TRUE(m.programme.rounds[0].cancelled);
    EXPECT_EQ(m.calendar.round_index, 1);
    for (const PersonId id : m.population.list()) EXPECT_EQ(m.population.n_female_worms(id), 6u);
}

// ---- Whole runs of the test scenario of examples/.

// The data line `n` (from 1) of `text` replaced by `line`.
std::string with_data_line(const std::string& text, int n, const std::string& line) {
    std::istringstream in(text);
    std::string out, l;
    int data = 0;
    while (std::getline(in, l)) {
        if (l.empty() || (l[0] != '/' && l[0] != '.')) ++data;
        out += (data == n && (l.empty() || (l[0] != '/' && l[0] != '.')) ? line : l) + "\n";
    }
    return out;
}

struct Scenario {
    std::vector<std::pair<int, std::string>> edits;  // data lines of test.kif replaced
    std::vector<std::string> settings;               // appended
};

const std::filesystem::path kExamples = std::filesystem::path(KES_SOURCE_DIR) / "examples";

// Writes run.kif (test.kif edited and followed by the settings) and the test
// scenario's other files into `dir`.
void write_scenario(const ScratchDir& dir, const Scenario& s) {
    std::string kif = read_file(kExamples / "test.kif");
    for (const auto& [n, line] : s.edits) kif = with_data_line(kif, n, line);
    for (const std::string& line : s.settings) kif += line + "\n";
    dir.write("run.kif", kif);
    for (const char* name : {"test_parameters.txt", "test_drugs.txt"})
        dir.write(name, read_file(kExamples / name));
}

// The same, and runs it.
void run_scenario(Model& m, const ScratchDir& dir, const Scenario& s, int seed = 12345) {
    write_scenario(dir, s);
    run_simulation(m, RunRequest{dir.file("run.kif"), dir.file("run"), seed});
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::string field;
        std::istringstream f(line);
        while (std::getline(f, field, ',')) fields.push_back(field);
        if (!line.empty() && line.back() == ',') fields.push_back("");
        rows.push_back(fields);
    }
    return rows;
}

bool no_partial_files(const ScratchDir& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().string().find(".partial") != std::string::npos) return false;
    return true;
}

TEST(ProgrammeRun, ObservingSettingsLeaveTheCrudeOutputAsItIs) {
    ScratchDir plain_dir;
    Model plain;
    run_scenario(plain, plain_dir, {});
    const std::string bytes = read_file(plain_dir / "run.kof");
    EXPECT_FALSE(plain_dir.exists("run.ag.csv") || plain_dir.exists("run.tas.csv") ||
                 plain_dir.exists("run.mda.csv"));

    ScratchDir observed_dir;
    Model observed;
    run_scenario(observed, observed_dir,
                 {{},
                  {"antigen_test 0.9 0.95", "antigen_at_surveys 1", "antigen_survey 2004 1",
                   "antigen_ages 2 40", "tas 2003 3", "tas 2006 3", "tas_sample 10"}});
    EXPECT_TRUE(read_file(observed_dir / "run.kof") == bytes);
    EXPECT_TRUE(observed_dir.exists("run.ag.csv") && observed_dir.exists("run.tas.csv"));
    EXPECT_FALSE(observed_dir.exists("run.mda.csv"));
    EXPECT_TRUE(no_partial_files(observed_dir));
    ASSERT_EQ(observed.programme.surveys.size(), 2u);
    EXPECT_EQ(observed.programme.surveys[1].tested, 10);
    EXPECT_GT(observed.programme.surveys[1].eligible, 10);

    // Acting settings change the run.
    ScratchDir acting_dir;
    Model acting;
    run_scenario(acting, acting_dir, {{}, {"treat_ages 5"}});
    EXPECT_FALSE(read_file(acting_dir / "run.kof") == bytes);
    EXPECT_TRUE(acting_dir.exists("run.mda.csv"));
}

// With the antigen test's sensitivity and specificity at 0 or 1, its counts
// follow from those of the crude output file: a perfect test finds exactly
// the carriers of a mature worm, in every survey, sex and age class.
TEST(ProgrammeRun, AntigenCountsOfATestOfKnownCharacteristics) {
    struct Case {
        const char* test;
        int positive_of_carriers;  // per carrier: 1 positive, 0 negative
        int positive_of_others;
    };
    const Case cases[] = {
        {"antigen_test 1 1", 1, 0},
        {"antigen_test 0 1", 0, 0},
        {"antigen_test 1 0", 1, 1},
        {"antigen_test 0 0", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        ScratchDir dir;
        Model m;
        // Cohort mode 1: after the first survey only the cohort is examined,
        // and only the examined are tested.
        run_scenario(m, dir, {{{5, "10 1 0"}}, {"antigen_at_surveys 1", c.test}});
        const std::vector<SurveyRecord> records = records_of(dir.file("run.kof"));
        ASSERT_EQ(records.size(), 10u);
        const auto rows = csv_rows(dir.read("run.ag.csv"));
        const std::size_t n = 6;  // age classes
        // Per survey: 3 sexes x (6 classes + all ages + the TAS ages) x 3 measures.
        ASSERT_EQ(rows.size(), records.size() * 3 * (n + 2) * 3);
        std::size_t k = 0;
        for (const SurveyRecord& r : records) {
            for (std::size_t s = 0; s < 3; ++s) {
                for (std::size_t cell = 0; cell < n + 2; ++cell, k += 3) {
                    if (cell == n + 1) continue;  // the TAS ages: no cell of the crude file
                    const int examined = r.sex[s].examined[cell];
                    const int carriers = r.sex[s].with_worms[cell];
                    EXPECT_EQ(rows[k][5], "antigen_tested");
                    EXPECT_EQ(std::stoi(rows[k][6]), examined);
                    EXPECT_EQ(std::stoi(rows[k + 1][6]),
                              c.positive_of_carriers * carriers +
                                  c.positive_of_others * (examined - carriers));
                }
            }
        }
        EXPECT_EQ(rows[0][1], "1990.50");
        EXPECT_EQ(rows[0][2], "male");
    }
}

// ---- The rule that stops MDA, on the test scenario with twelve annual
// rounds at 90 % from October 2000 and a survey every July from 1990.

const std::vector<std::pair<int, std::string>> kTwelveRounds = {
    {5, "30 0 0"}, {7, "1990 7 12"}, {10, "12 0"}, {12, "0.9 1 0"}};

// Effective rounds given before `month`.
int effective_before(const Model& m, int month) {
    int n = 0;
    for (const RoundRecord& r : m.programme.rounds) n += (r.effective && r.month < month) ? 1 : 0;
    return n;
}

bool is_survey_month(const Model& m, int month) {
    for (const int s : m.run.survey_month)
        if (s == month) return true;
    return false;
}

TEST(StoppingRule, APassedTasCancelsTheRoundsThatRemain) {
    ScratchDir dir;
    Model m;
    run_scenario(m, dir, {kTwelveRounds, {"stop_mda 3 0.65", "tas_followup 24 12"}});
    const auto& surveys = m.programme.surveys;
    ASSERT_GE(surveys.size(), 4u);
    ASSERT_NE(m.programme.stop_month, -1) << "MDA did not stop";
    const int stop = m.programme.stop_month;

    // Pre-TAS at the first surveys after three effective rounds, until one
    // passes; TAS 1 in the same month; TAS 2 and 3 after 24 and 12 months.
    std::size_t i = 0;
    int first_possible = -1;
    for (const int s : m.run.survey_month) {
        if (effective_before(m, s) >= 3) {
            first_possible = s;
            break;
        }
    }
    EXPECT_EQ(surveys[0].month, first_possible);
    for (; surveys[i].kind == ProgrammeSurvey::Kind::pretas && !surveys[i].passed; ++i) {
    }
    EXPECT_EQ(surveys[i].kind, ProgrammeSurvey::Kind::pretas);
    EXPECT_TRUE(surveys[i].passed);
    EXPECT_LT(100 * surveys[i].positive, surveys[i].tested);  // mf below 1 %
    EXPECT_TRUE(is_survey_month(m, surveys[i].month));
    const ProgrammeSurvey& tas1 = surveys[i + 1];
    EXPECT_EQ(tas1.kind, ProgrammeSurvey::Kind::tas1);
    EXPECT_EQ(tas1.month, surveys[i].month);
    EXPECT_TRUE(tas1.passed);
    EXPECT_EQ(tas1.month, stop);
    EXPECT_EQ(tas1.ages, (AgeRange{6, 7}));
    EXPECT_EQ(tas1.tested, tas1.eligible);  // no sample: every child
    EXPECT_EQ(tas1.cutoff, cutoff_below(20000, tas1.tested));
    ASSERT_EQ(surveys.size(), i + 4);
    EXPECT_EQ(surveys[i + 2].kind, ProgrammeSurvey::Kind::tas2);
    EXPECT_EQ(surveys[i + 2].month, stop + 24);
    EXPECT_EQ(surveys[i + 3].kind, ProgrammeSurvey::Kind::tas3);
    EXPECT_EQ(surveys[i + 3].month, stop + 36);

    // Every round before the stop is given, every one from it on cancelled.
    ASSERT_EQ(m.programme.rounds.size(), 12u);
    int cancelled = 0;
    for (const RoundRecord& r : m.programme.rounds) {
        EXPECT_EQ(r.cancelled, r.month >= stop) << r.round;
        cancelled += r.cancelled ? 1 : 0;
    }
    EXPECT_GT(cancelled, 0);
    EXPECT_EQ(m.calendar.round_index, 12);

    // The side files say the same.
    const auto tas_rows = csv_rows(dir.read("run.tas.csv"));
    ASSERT_EQ(tas_rows.size(), surveys.size());
    EXPECT_EQ(tas_rows[i + 1][2], "tas1");
    EXPECT_EQ(tas_rows[i + 1][10], "1");
    const auto round_rows = csv_rows(dir.read("run.mda.csv"));
    ASSERT_EQ(round_rows.size(), 12u);
    EXPECT_EQ(round_rows.back()[4], "cancelled");
}

TEST(StoppingRule, FailuresWaitForMoreEffectiveRounds) {
    struct Case {
        const char* name;
        std::vector<std::string> settings;
        std::vector<int> effective_at_pretas;  // effective rounds before each pre-TAS
    };
    const std::vector<Case> cases = {
        // No pre-TAS passes below 0 %: one after 3, 5, 7, 9 and 11 effective rounds.
        {"pre-TAS never passes", {"stop_mda 3", "pretas mf 0"}, {3, 5, 7, 9, 11}},
        {"three more rounds after a failure", {"stop_mda 4 0.65 3", "pretas mf 0"}, {4, 7, 10}},
        // A TAS with no child to test fails: after it, as after a failed pre-TAS.
        {"TAS never passes", {"stop_mda 3", "tas_ages 120 121"}, {3, 5, 7, 9, 11}},
        // Not by a cut-off of 0 either: 0 positives of 0 children is no pass.
        {"TAS with a cut-off never passes",
         {"stop_mda 3", "tas_ages 120 121", "tas_cutoff 0"},
         {3, 5, 7, 9, 11}},
        // Rounds that treat less than 95 % of the population are not effective.
        {"no round effective", {"stop_mda 3 0.95"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Model m;
        run_scenario(m, dir, {kTwelveRounds, c.settings});
        std::vector<int> effective;
        int previous = -1;
        for (const ProgrammeSurvey& s : m.programme.surveys) {
            if (s.kind != ProgrammeSurvey::Kind::pretas) continue;
            effective.push_back(effective_before(m, s.month));
            // The first survey at which the rule allows it.
            for (const int survey : m.run.survey_month) {
                if (survey > previous && survey < s.month) {
                    EXPECT_LT(effective_before(m, survey), effective.back()) << survey;
                }
            }
            previous = s.month;
        }
        EXPECT_EQ(effective, c.effective_at_pretas);
        EXPECT_EQ(m.programme.stop_month, -1);
        for (const RoundRecord& r : m.programme.rounds) EXPECT_FALSE(r.cancelled);
    }
}

TEST(StoppingRule, TasOneWaitsForItsDelay) {
    ScratchDir dir;
    Model m;
    run_scenario(m, dir, {kTwelveRounds, {"stop_mda 3", "tas_delay 5"}});
    const auto& surveys = m.programme.surveys;
    std::size_t i = 0;
    while (i < surveys.size() &&
           !(surveys[i].kind == ProgrammeSurvey::Kind::pretas && surveys[i].passed))
        ++i;
    ASSERT_LT(i + 1, surveys.size());
    EXPECT_EQ(surveys[i + 1].kind, ProgrammeSurvey::Kind::tas1);
    EXPECT_EQ(surveys[i + 1].month, surveys[i].month + 5);
}

// The run's loop does next month's host update in the pass of this month's
// worm acquisition where the programme has nothing to do in either month:
// its outputs are those of the months taken one pass after the other, with
// antigen tests, TAS and a stopping rule in survey months and in others.
TEST(ProgrammeRun, OnePassWhereTheProgrammeIsIdleGivesWhatTwoPassesGive) {
    const Scenario scenario{kTwelveRounds,
                            {"stop_mda 3", "antigen_at_surveys 1", "antigen_survey 2004 2",
                             "tas 2006 3", "tas_followup 13 5"}};
    ScratchDir fused_dir, reference_dir;
    Model fused;
    run_scenario(fused, fused_dir, scenario);

    write_scenario(reference_dir, scenario);
    Model m;
    read_input(m, reference_dir.file("run.kif"));
    m.base_name = reference_dir.file("run");
    create_output(m.crude_file, m.base_name + ".kof", true);
    seed_random(m.random, 12345);
    m.seed = 12345;
    setup_model(m);
    for (m.clock.month = 0, m.clock.now = 0; m.clock.month <= m.run.n_months;
         ++m.clock.month, m.clock.now += kTicksPerMonth) {
        reference_month(m);
    }
    end_run(m);

    ASSERT_NE(m.programme.stop_month, -1);
    ASSERT_EQ(m.programme.surveys.size(), fused.programme.surveys.size());
    // TAS 2 and 3 and the TAS of a given date fall in months without a survey.
    int elsewhen = 0;
    for (const ProgrammeSurvey& survey : m.programme.surveys)
        elsewhen += is_survey_month(m, survey.month) ? 0 : 1;
    EXPECT_EQ(elsewhen, 3);
    EXPECT_EQ(m.random.state, fused.random.state);
    for (const char* out : {"run.kof", "run.ag.csv", "run.tas.csv", "run.mda.csv"}) {
        SCOPED_TRACE(out);
        EXPECT_TRUE(fused_dir.read(out) == reference_dir.read(out));
    }
}

}  // namespace
}  // namespace kes
