#pragma once
// The programme settings of a run: the named lines after the age classes of
// the run-control file (who is eligible for treatment, antigen tests,
// transmission assessment surveys, the rule that stops mass drug
// administration).
#include <cstdint>
#include <limits>
#include <vector>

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

}  // namespace kes
