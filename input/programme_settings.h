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

// How a TAS decides whether it passes.
enum class TasRule : std::uint8_t {
    designed,  // WHO's design: the cut-off from the children, the sample and the design effect
    cutoff,    // tas_cutoff: at most a given number of positives
    share,     // tas_threshold: positives below a share of the children tested
};

// Shares held in parts per million, so that "below 2 %" and "above 65 %"
// are decided in whole numbers, exactly as written.
constexpr int kPpm = 1000000;

// The most positives of `tested` that lie below `threshold_ppm` of them:
// ceil(threshold x tested) - 1, in whole numbers; -1 when none can.
inline int cutoff_below(int threshold_ppm, std::int32_t tested) {
    const long long x = static_cast<long long>(threshold_ppm) * tested;
    return x > 0 ? static_cast<int>((x - 1) / kPpm) : -1;
}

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
    int tas_sample = 0;  // children tested; 0: every child of the ages
    TasRule tas_rule = TasRule::designed;
    int tas_cutoff = -1;             // most positives that pass (TasRule::cutoff)
    int tas_threshold_ppm = 20000;   // the threshold prevalence of the design or of the share
    float tas_design_effect = 1.0f;  // of a sample of clusters (the design); 1: none

    // The rule that stops MDA.
    int stop_on = 0;
    int stop_rounds = 5;             // effective rounds before the first pre-TAS
    int stop_coverage_ppm = 650000;  // a round is effective above this share treated
    int stop_retry_rounds = 2;       // further effective rounds after a failure
    PreTasTest pretas_test = PreTasTest::mf;
    int pretas_threshold_ppm = 10000;      // pass when positives < threshold x examined
    int tas_delay = 0;                     // months from a passed pre-TAS to TAS 1
    int tas2_after = 0;                    // months from TAS 1 to TAS 2; 0: none
    int tas3_after = 0;                    // months from TAS 2 to TAS 3; 0: none
    AgeRange pretas_ages{5, kNoAgeLimit};  // whom of the examined the pre-TAS takes (WHO: 5+)
    int pretas_sample = 0;                 // persons it tests; 0: all of them
    int restart_rounds = 0;  // after a failed TAS 2 or 3: effective rounds to the next pre-TAS;
                             // 0: a failed TAS 2 or 3 changes nothing

    // Which side files the run writes.
    bool writes_antigen() const { return antigen_at_surveys != 0 || !antigen_month.empty(); }
    bool writes_tas() const { return stop_on != 0 || !tas_month.empty(); }
    bool writes_rounds() const { return stop_on != 0 || eligibility_on; }
};

}  // namespace kes
