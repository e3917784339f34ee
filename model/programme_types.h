#pragma once
// The programme settings of a run (who is eligible for treatment, antigen
// tests, transmission assessment surveys, the rule that stops mass drug
// administration) and the state they keep while the run goes on. Plain
// fields only: the whole of it lives in the run's Model.
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "numerics/side_stream.h"

namespace kes {

// No upper age limit.
constexpr int kNoAgeLimit = std::numeric_limits<int>::max();

// Ages in completed years, both ends included.
struct AgeRange {
    int min = 0;
    int max = kNoAgeLimit;

    bool contains(int age_years) const { return min <= age_years && age_years <= max; }
    bool everyone() const { return min <= 0 && max == kNoAgeLimit; }
    friend bool operator==(const AgeRange&, const AgeRange&) = default;
};

// What the pre-TAS of the stopping rule looks at.
enum class PreTasTest : std::uint8_t {
    mf,       // the survey's smears: the share of the examined with a positive smear
    antigen,  // the survey's antigen tests: the share of the tested who are positive
};

// Shares held in parts per million, so that "below 2 %" and "above 65 %"
// are decided in whole numbers, exactly as written.
constexpr int kPpm = 1000000;

// The named lines after the age classes of the run-control file. Month
// numbers count from January of the start year, as every month of the run.
struct ProgrammeSettings {
    bool given = false;  // any programme setting at all

    // Eligibility for treatment: per round, the ages treated (treat_ages for
    // every round, round_ages for one).
    bool eligibility_on = false;  // some round leaves out an age
    AgeRange treat_ages;
    std::vector<AgeRange> round_ages;  // one per round once read

    // The antigen test: positive with probability `sensitivity` for a person
    // carrying a mature adult worm, 1 - `specificity` otherwise.
    float antigen_sensitivity = 1.0f;
    float antigen_specificity = 1.0f;
    int antigen_at_surveys = 0;      // test the examined persons at every survey
    std::vector<int> antigen_month;  // antigen surveys of their own, ascending
    AgeRange antigen_ages;           // who is tested

    // Transmission assessment surveys (TAS).
    std::vector<int> tas_month;  // TAS on given dates, ascending (they only observe)
    AgeRange tas_ages{6, 7};
    int tas_sample = 0;             // children tested; 0: every child of the ages
    int tas_cutoff = -1;            // most positives that pass; -1: from the threshold
    int tas_threshold_ppm = 20000;  // pass when positives < threshold x tested

    // The rule that stops MDA.
    int stop_on = 0;
    int stop_rounds = 5;             // effective rounds before the first pre-TAS
    int stop_coverage_ppm = 650000;  // a round is effective above this share treated
    int stop_retry_rounds = 2;       // further effective rounds after a failure
    PreTasTest pretas_test = PreTasTest::mf;
    int pretas_threshold_ppm = 10000;  // pass when positives < threshold x examined
    int tas_delay = 0;                 // months from a passed pre-TAS to TAS 1
    int tas2_after = 0;                // months from TAS 1 to TAS 2; 0: none
    int tas3_after = 0;                // months from TAS 2 to TAS 3; 0: none

    // Which side files the run writes.
    bool writes_antigen() const { return antigen_at_surveys != 0 || !antigen_month.empty(); }
    bool writes_tas() const { return stop_on != 0 || !tas_month.empty(); }
    bool writes_rounds() const { return stop_on != 0 || eligibility_on; }
};

// Antigen counts of one month: per sex (men, women, both) cells 0 .. n-1
// (the survey age classes), n (all ages) and n + 1 (the TAS ages).
struct AntigenTables {
    std::array<std::vector<std::int32_t>, 3> tested, positive;
};

// Where the stopping rule stands.
enum class StopPhase : std::uint8_t {
    rounds,    // MDA goes on; a pre-TAS is held at the first survey after enough rounds
    tas1_due,  // the pre-TAS passed; TAS 1 waits for its month
    stopped,   // TAS 1 passed: the remaining rounds are cancelled
};

// One pre-TAS or TAS as held.
struct ProgrammeSurvey {
    enum class Kind : std::uint8_t { pretas, tas1, tas2, tas3, tas_given };
    Kind kind = Kind::tas_given;
    PreTasTest test = PreTasTest::antigen;  // a TAS always tests antigen
    int month = 0;                          // since the start of the run
    AgeRange ages;                          // everyone for a pre-TAS
    std::int32_t eligible = 0;  // children of the ages (TAS) or persons examined (pre-TAS)
    std::int32_t tested = 0;
    std::int32_t positive = 0;
    std::int32_t cutoff = 0;  // most positives that pass
    bool passed = false;
};

// One treatment round as held or cancelled.
struct RoundRecord {
    int round = 0;  // from 1, in the run-control file's order
    int month = 0;
    bool cancelled = false;
    std::int32_t population = 0;  // living persons
    std::int32_t eligible = 0;    // of them, of the ages the round treats
    std::int32_t treated = 0;
    bool effective = false;  // treated share of the population above the stopping rule's level
};

struct ProgrammeState {
    // This month's work, set at its start.
    bool antigen_now = false;  // antigen tests in this month's host update
    bool antigen_all_now =
        false;  // an antigen survey of its own: everyone in reach, not only the examined
    bool tas_given_now = false;  // a TAS of a given date
    bool pretas_now = false;     // the survey of this month is a pre-TAS
    bool tas_rule_now = false;   // a TAS of the stopping rule
    bool children_now = false;   // the host update lists the children of the TAS ages

    int antigen_done = 0;  // own antigen surveys reached
    int tas_done = 0;      // given TAS reached

    // The stopping rule.
    StopPhase phase = StopPhase::rounds;
    int effective_rounds = 0;
    int pretas_after = 0;  // effective rounds after which the next pre-TAS may be held
    int next_tas_month = -1;
    int next_tas_number = 0;  // 1, 2, 3: the next TAS of the rule
    int stop_month = -1;      // the month TAS 1 passed; -1 while MDA goes on

    SideStream antigen_stream;  // this month's antigen tests
    AntigenTables antigen;
    // The month's antigen result of the whole population (both sexes, all
    // ages), for a pre-TAS by antigen.
    std::int32_t antigen_tested = 0, antigen_positive = 0;
    // The children of the TAS ages in list order: 1 for a carrier of a mature worm.
    std::vector<std::uint8_t> children;

    std::vector<ProgrammeSurvey> surveys;  // every pre-TAS and TAS, in the order held
    std::vector<RoundRecord> rounds;       // every round held or cancelled
};

}  // namespace kes
