/*
 * Holds a constexpr table with one row per Field, from which values are judged, messages worded
 * and the reference page written. Small constexpr builders make each row's Domain, the values
 * accepted, and its Slip, values accepted but unlikely. Two static_asserts then hold the table to
 * one row per enumerator in enumerator order, because field_entry uses the enumerator as an index.
 * The functions after the table only read it: Domain::contains tests a value, outside_domain and
 * slip_warning word the result, domain_text puts the limits in words, and input_reference walks
 * the rows to build the Markdown page.
 */
#include "input/input_fields.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace kes {
namespace {

using K = Domain::Kind;
using P = FieldPlace;
using T = FieldType;
using F = Field;
using A = Acts;

// Stands for an end that is open without limit. The comparisons in Domain::contains need no
// special case for it, since every finite number lies below it; the functions that write text ask
// std::isfinite to learn whether an end has a number to print.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Leaves the domain at its defaults, for texts, for whole distributions and functions, and for
// numbers whose limits depend on another value of the line. Such limits stand in the row's rule as
// words, like "type 3: at least 1 (the number of trials)" for the first smear parameter;
// contains() knows nothing of them.
constexpr Domain any() { return Domain{}; }

// Both ends belong to the range, because neither is marked open here: range(0, 100) takes 0 and
// 100. The other range builders start from this one and change only what differs.
constexpr Domain range(double min, double max) {
    Domain d;
    d.kind = K::range;
    d.min = min;
    d.max = max;
    return d;
}

// The bound itself is accepted: at_least(0) takes 0 and refuses -1, which outside_domain words as
// "is negative". In the reference it reads "0 or more".
constexpr Domain at_least(double min) { return range(min, kInf); }

// Unlike at_least, the bound itself is refused. The blood volume uses above(0): a volume of 0
// fails and is reported as "is not above 0", and the reference says "above 0". min_open makes this
// difference in contains(), domain_text and outside_domain alike.
constexpr Domain above(double min) {
    Domain d = range(min, kInf);
    d.min_open = true;
    return d;
}

// Keeps the listed codes as a bit set, bit c for code c, so that the domain stays a plain constant
// of fixed size: {0, 1, 3} gives 1 + 2 + 8 = 11. Order and duplicates in the list do not matter,
// since each code only sets its bit.
constexpr Domain codes(std::initializer_list<int> list) {
    Domain d;
    d.kind = K::codes;
    // The codes must lie in 0 to 31, the bits of the mask. The shifted 1 is unsigned and 32 bits
    // wide, so code 31 is still well defined; a code of 32 or a negative one is no constant
    // expression and stops the build of the constexpr table.
    for (const int c : list) d.codes |= std::uint32_t{1} << c;
    return d;
}

// Listed codes; any other value still has the meaning `otherwise`.
constexpr Domain mode(std::initializer_list<int> list, const char* otherwise) {
    // The set of codes stays as listed: contains() takes no notice of warn_only and answers false
    // for any other code. The flag marks that such a value is a matter for a warning and not for
    // an error, as it still has a meaning in the run.
    Domain d = codes(list);
    d.warn_only = true;
    // domain_text appends this text whenever warn_only is set, so the two go together and the
    // pointer must not be null. The smear-survey switch reads "0 or 1 (any other value counts as
    // 1)". The table passes string literals, which last as long as the program.
    d.otherwise = otherwise;
    return d;
}

// 0 off, 1 on; any non-zero value counts as on.
constexpr Domain on_off() { return mode({0, 1}, "any other value counts as 1"); }

// Codes that the reader checks with a message of its own.
constexpr Domain types(std::initializer_list<int> list) {
    // Used for the type numbers of smear counts, distributions and response functions. Here an
    // unlisted code has no fallback meaning, in contrast to mode(): warn_only is left alone.
    Domain d = codes(list);
    d.own_message = true;
    return d;
}

// Takes int bounds, which a double holds exactly, so nothing is lost at the ends. The domain does
// not ask whether a value is whole: contains(2.5) is true for 1 to 12. That a value is whole must
// come from the row's type, FieldType::whole.
constexpr Domain whole_range(int min, int max) { return range(min, max); }

// For shares and probabilities, with 0 and 1 both accepted. A percentage written by mistake falls
// outside: 70 is reported as "is outside 0 to 1", while 1 meant as 1 % passes and can only be
// caught by a slip.
constexpr Domain kFraction = range(0, 1);
// Months count from 1 in the input files, so 0 is refused like 13, both as "is outside 1 to 12".
constexpr Domain kMonth = whole_range(1, 12);
// Both ends count, year 0 included; the upper one is a limit of the program and not of the
// calendar.
constexpr Domain kYear = whole_range(0, kMaxYear);

// Implausible values low .. high, both included, with their likely meaning.
constexpr Slip slip(double low, double high, const char* meaning) {
    // A slip lies inside the domain and leads to a warning, not to an error. The round interval
    // uses slip(1, 5): 1 and 5 are warned about, 0 and 6 are not. Equal ends mark a single value,
    // as slip(0, 0) does for a population of nobody.
    Slip s;
    s.low = low;
    s.high = high;
    s.meaning = meaning;
    return s;
}
// Above `low`, up to `high`.
constexpr Slip slip_above(double low, double high, const char* meaning) {
    // Leaves out the lower end, where a sound value may stand. For the vector-control percentage
    // with 0 and 1, a 0 (no reduction) passes without a word, while 0.5 and 1 are warned about as
    // probable fractions.
    Slip s = slip(low, high, meaning);
    s.low_open = true;
    return s;
}
// Below `high`.
constexpr Slip slip_below(double high, const char* meaning) {
    // The lower end is minus infinity, by which slip_text knows to print the upper end alone. The
    // half-lives use it with 0: a negative one is warned about, 0 itself is not.
    Slip s = slip(-kInf, high, meaning);
    s.high_open = true;
    return s;
}

// The slip of a share written as a percentage (1 for 1 %): above 0.1.
constexpr Slip kShareSlip = slip_above(
    0.1, 1, "a share above 10 % is unlikely here: the value is a fraction, 0.01 for 1 %");

// The table, in the order of Field. Lines are counted as the format of each
// file counts them: data lines only, a repeated group taking one line per entry.
constexpr FieldEntry kTable[] = {
    // ---- run-control file
    {F::parameter_file, A::not_a_setting, "parameter_file", P::run_control, "1", "parameter file",
     T::text, "", any(), "looked for in the working directory, then next to the run-control file",
     "", "name of the parameter file (population and biology), the whole line"},
    {F::drug_file, A::not_a_setting, "drug_file", P::run_control, "2", "drug file", T::text, "",
     any(), "looked for in the working directory, then next to the run-control file", "",
     "name of the drug file, the whole line"},
    {F::smear_type, A::at_surveys, "smear_count_dist.type", P::run_control, "3", "type", T::whole,
     "", types({0, 1, 2, 3, 4, 5, 6, 7}), "10 (a table) cannot be given here", "",
     "how the number of mf in one smear scatters around its mean: 0 the mean rounded, 1 rounded "
     "at random, 2 uniform, 3 binomial, 4 geometric, 5 Poisson, 6 negative binomial, 7 normal"},
    {F::smear_param1, A::at_surveys, "smear_count_dist.param1", P::run_control, "3",
     "first parameter", T::real, "", any(), "type 3: at least 1 (the number of trials)", "",
     "type 3: number of trials; type 6: aggregation parameter k (below 0.0001 taken as 0.0001); "
     "type 7: standard deviation"},
    {F::smear_param2, A::at_surveys, "smear_count_dist.param2", P::run_control, "3",
     "second parameter", T::real, "", any(), "", "",
     "not used by any type (type 3 derives its own)"},
    {F::blood_volume, A::at_surveys, "blood_volume", P::run_control, "4", "blood volume", T::real,
     "units of 20 cmm", above(0), "", "",
     "volume of blood examined per smear; the smear mean is blood_volume x mf density",
     slip(20, kInf,
          "the unit is 20 cmm already: 1 for a smear of 20 cmm, 3 for 60 cmm (20 is 400 cmm)")},
    {F::n_surveys, A::in_calendar, "n_surveys", P::run_control, "5", "number of surveys", T::whole,
     "", whole_range(0, kMaxScheduleCount), "", "", "number of surveys"},
    {F::cohort_mode, A::at_surveys, "cohort_mode", P::run_control, "5", "cohort mode", T::whole, "",
     mode({0, 1, 2, 3},
          "any other value: from 4 on as 2, below 0 nobody is examined after the first survey"),
     "", "",
     "who is examined: 0 everybody at every survey; 1 those examined at the first survey; 2 "
     "those positive at the first; 3 as 2, and only the positives counted at the first"},
    {F::detailed_output_on, A::at_surveys, "detailed_output_on", P::run_control, "5",
     "detailed-output switch", T::whole, "", on_off(), "", "",
     "1: write the detailed output file .dko at the last survey"},
    {F::survey_schedule, A::in_calendar, "survey_schedule", P::run_control, "6", "survey schedule",
     T::whole, "", mode({0, 1}, "any other value counts as 1"), "", "",
     "0: one line per survey (year, month); 1: one line of year, month and interval"},
    {F::survey_year, A::in_calendar, "survey_year", P::run_control,
     "7 (one line per survey, or the regular line)", "year", T::whole, "year", kYear,
     "the first survey after January of the start year", "",
     "year of a survey, or of the first of the regular surveys"},
    {F::survey_month, A::in_calendar, "survey_month", P::run_control, "7", "month", T::whole,
     "1 = January", kMonth, "", "", "month of that survey"},
    {F::survey_interval, A::in_calendar, "survey_interval", P::run_control, "7 (regular line)",
     "interval", T::whole, "months", whole_range(0, kMaxInterval), "", "",
     "months from one regular survey to the next"},
    {F::dko_mf, A::at_surveys, "dko_mf", P::run_control, "8", "smear-count column switch", T::whole,
     "", on_off(), "", "", "1: the detailed output file has the smear-count columns"},
    {F::dko_chr, A::at_surveys, "dko_chr", P::run_control, "8", "chronic-disease column switch",
     T::whole, "", on_off(), "", "", "1: the columns of chronic disease"},
    {F::dko_rw, A::at_surveys, "dko_rw", P::run_control, "8", "worm-immunity column switch",
     T::whole, "", on_off(), "", "", "1: the columns of worm immunity Rw"},
    {F::dko_rl, A::at_surveys, "dko_rl", P::run_control, "8", "larval-immunity column switch",
     T::whole, "", on_off(), "", "", "1: the columns of larval immunity Rl"},
    {F::dko_fw, A::at_surveys, "dko_fw", P::run_control, "8", "female-worm column switch", T::whole,
     "", on_off(), "", "", "1: the columns of female worms"},
    {F::dko_mw, A::at_surveys, "dko_mw", P::run_control, "8", "male-worm column switch", T::whole,
     "", on_off(), "", "", "1: the columns of male worms"},
    {F::n_vc_periods, A::in_calendar, "n_vc_periods", P::run_control, "9",
     "number of vector-control periods", T::whole, "", whole_range(0, kMaxScheduleCount), "", "",
     "number of vector-control periods"},
    {F::vc_start_year, A::in_calendar, "vc_start_year", P::run_control, "10 (one line per period)",
     "start year", T::whole, "year", kYear, "", "", "first year of the period"},
    {F::vc_start_month, A::in_calendar, "vc_start_month", P::run_control, "10", "start month",
     T::whole, "1 = January", kMonth, "", "", "its first month (included)"},
    {F::vc_end_year, A::in_calendar, "vc_end_year", P::run_control, "10", "end year", T::whole,
     "year", kYear, "", "", "last year of the period"},
    {F::vc_end_month, A::in_calendar, "vc_end_month", P::run_control, "10", "end month", T::whole,
     "1 = January", kMonth, "", "", "its last month (included)"},
    {F::vc_percentage, A::in_calendar, "vc_percentage", P::run_control, "10", "percentage", T::real,
     "%", range(0, 100), "", "",
     "percentage by which transmission is reduced during the period (vc_factor = (100 - "
     "percentage) x 0.01)",
     slip_above(0, 1, "the field is in per cent: 50 for 50 % (0.5 is half of 1 %)")},
    {F::n_rounds, A::in_calendar, "n_rounds", P::run_control, "11", "number of rounds", T::whole,
     "", whole_range(0, kMaxScheduleCount), "", "", "number of mass-treatment rounds"},
    {F::compliance_mode, A::with_drugs, "compliance_mode", P::run_control, "11", "compliance mode",
     T::whole, "", mode({0, 1, 2}, "any other value counts as 2"), "", "",
     "who is treated: 0 at random at every round; 1 by personal compliance, systematically; 2 "
     "fixed by compliance (the same persons at every round of one coverage)"},
    {F::round_schedule, A::in_calendar, "round_schedule", P::run_control,
     "12 (only when there are rounds)", "round schedule", T::whole, "",
     mode({0, 1}, "any other value counts as 1"), "", "",
     "0: one line per round; 1: one line of coverage, drug and selection, then one of year, "
     "month and interval"},
    {F::round_coverage, A::in_calendar, "round_coverage", P::run_control, "13", "coverage", T::real,
     "fraction", kFraction, "", "a fraction: 0.7 for 70 %",
     "share of the population that the round treats"},
    {F::round_drug, A::in_calendar, "round_drug", P::run_control, "13", "drug", T::whole, "", any(),
     "1 to the number of drugs in the drug file", "",
     "number of the drug in the drug file, from 1"},
    {F::round_selective, A::in_calendar, "round_selective", P::run_control, "13",
     "selective switch", T::whole, "", on_off(), "", "",
     "1: treat exactly the persons positive at their latest examination; 0: everybody"},
    {F::round_year, A::in_calendar, "round_year", P::run_control,
     "13 (one line per round, or the regular line)", "year", T::whole, "year", kYear, "", "",
     "year of a round, or of the first regular round"},
    {F::round_month, A::in_calendar, "round_month", P::run_control, "13", "month", T::whole,
     "1 = January", kMonth, "", "", "month of that round"},
    {F::round_interval, A::in_calendar, "round_interval", P::run_control, "13 (regular line)",
     "interval", T::whole, "months", whole_range(0, kMaxInterval), "", "",
     "months from one regular round to the next",
     slip(1, 5, "months between rounds: 12 for yearly rounds, 6 for twice a year")},
    {F::start_year, A::from_start, "start_year", P::run_control, "14", "start year", T::whole,
     "year", kYear, "", "", "the run starts in January of this year"},
    {F::end_year, A::in_calendar, "end_year", P::run_control, "15", "end year", T::whole, "year",
     kYear, "not before the start year", "", "the run ends in January of this year"},
    {F::initial_size, A::from_start, "initial_size", P::run_control, "16",
     "initial population size", T::whole, "persons", whole_range(0, kMaxPopulation), "", "",
     "number of persons at the start",
     slip(0, 0, "nobody to simulate: the run has no persons, and only births could add some")},
    {F::n_mf_classes, A::at_surveys, "n_mf_classes", P::run_control, "17",
     "number of mf-count classes", T::whole, "", whole_range(1, kMaxMfClasses), "",
     "the first class holds the zero counts: at least one is needed",
     "classes of the smear-count frequency table; the first holds the zero counts"},
    {F::mf_class_bound, A::at_surveys, "mf_class_bound", P::run_control, "18 (one line per class)",
     "lower bound of mf-count class", T::whole, "mf in a smear", whole_range(0, kMaxMfClassBound),
     "ascending; the first at most 1", "", "lowest count of the class"},
    {F::n_age_classes, A::at_surveys, "n_age_classes", P::run_control, "19",
     "number of age classes", T::whole, "", whole_range(0, kMaxAgeClasses), "", "",
     "age classes of the survey tables"},
    {F::age_class_bound, A::at_surveys, "age_class_bound", P::run_control,
     "20 (one line per class)", "upper age of age class", T::whole, "years",
     whole_range(1, kMaxAgeBound), "ascending", "",
     "exclusive upper bound of the class, in completed years"},
    {F::std_weight, A::at_surveys, "std_weight", P::run_control, "20", "weight of age class",
     T::whole, "", whole_range(0, 1000000000), "100 when left out", "",
     "weight of the class in the standard population of the report's standardised figures"},
    // ---- programme settings: named lines after the age classes
    {F::treat_ages_min, A::in_calendar, "treat_ages_min", P::programme, "`treat_ages MIN [MAX]`",
     "lowest age treated", T::whole, "years", whole_range(0, kMaxAgeBound), "", "",
     "eligibility for treatment at every round: persons younger than this (in completed years) "
     "are not treated, and draw nothing"},
    {F::treat_ages_max, A::in_calendar, "treat_ages_max", P::programme, "`treat_ages MIN [MAX]`",
     "highest age treated", T::whole, "years", whole_range(0, kMaxAgeBound),
     "optional (no upper limit); not below min", "", "the oldest age treated, included"},
    {F::round_ages_round, A::in_calendar, "round_ages_round", P::programme,
     "`round_ages ROUND MIN [MAX]`", "round", T::whole, "", whole_range(1, kMaxScheduleCount),
     "1 to the number of rounds; once per round", "",
     "a round (from 1, in the order of the rounds) whose ages differ from treat_ages; one "
     "line per such round"},
    {F::round_ages_min, A::in_calendar, "round_ages_min", P::programme,
     "`round_ages ROUND MIN [MAX]`", "lowest age treated", T::whole, "years",
     whole_range(0, kMaxAgeBound), "", "", "the youngest age that round treats"},
    {F::round_ages_max, A::in_calendar, "round_ages_max", P::programme,
     "`round_ages ROUND MIN [MAX]`", "highest age treated", T::whole, "years",
     whole_range(0, kMaxAgeBound), "optional (no upper limit); not below min", "",
     "the oldest age that round treats"},
    {F::antigen_sensitivity, A::in_programme, "antigen_test_sensitivity", P::programme,
     "`antigen_test SENSITIVITY SPECIFICITY`", "sensitivity", T::real, "probability", kFraction,
     "1 when the line is left out", "",
     "chance that the antigen test of a person carrying a mature adult worm is positive (in "
     "antigen surveys and TAS)"},
    {F::antigen_specificity, A::in_programme, "antigen_test_specificity", P::programme,
     "`antigen_test SENSITIVITY SPECIFICITY`", "specificity", T::real, "probability", kFraction,
     "1 when the line is left out", "",
     "chance that the test of a person without a mature worm is negative"},
    {F::antigen_at_surveys, A::in_programme, "antigen_at_surveys", P::programme,
     "`antigen_at_surveys SWITCH`", "antigen switch", T::whole, "", on_off(), "", "",
     "1: every person examined at a survey also has an antigen test (counts in <run>.ag.csv)"},
    {F::antigen_survey_year, A::in_calendar, "antigen_survey_year", P::programme,
     "`antigen_survey YEAR MONTH`", "year", T::whole, "year", kYear,
     "one line per survey, in ascending order", "",
     "an antigen survey of its own: everybody of the survey age classes is tested, in this year"},
    {F::antigen_survey_month, A::in_calendar, "antigen_survey_month", P::programme,
     "`antigen_survey YEAR MONTH`", "month", T::whole, "1 = January", kMonth, "", "", "and month"},
    {F::antigen_ages_min, A::in_programme, "antigen_ages_min", P::programme,
     "`antigen_ages MIN [MAX]`", "lowest age tested", T::whole, "years",
     whole_range(0, kMaxAgeBound), "", "", "antigen surveys test only persons of these ages"},
    {F::antigen_ages_max, A::in_programme, "antigen_ages_max", P::programme,
     "`antigen_ages MIN [MAX]`", "highest age tested", T::whole, "years",
     whole_range(0, kMaxAgeBound), "optional (no upper limit); not below min", "",
     "the oldest age tested"},
    {F::tas_year, A::in_calendar, "tas_year", P::programme, "`tas YEAR MONTH`", "year", T::whole,
     "year", kYear, "one line per TAS, in ascending order", "",
     "a transmission assessment survey on a given date; it only observes (its result stops "
     "nothing)"},
    {F::tas_month, A::in_calendar, "tas_month", P::programme, "`tas YEAR MONTH`", "month", T::whole,
     "1 = January", kMonth, "", "", "and month"},
    {F::tas_ages_min, A::in_programme, "tas_ages_min", P::programme, "`tas_ages MIN MAX`",
     "lowest age of the TAS", T::whole, "years", whole_range(0, kMaxAgeBound),
     "6 when the line is left out", "", "the children a TAS tests: from this age"},
    {F::tas_ages_max, A::in_programme, "tas_ages_max", P::programme, "`tas_ages MIN MAX`",
     "highest age of the TAS", T::whole, "years", whole_range(0, kMaxAgeBound),
     "not below min; 7 when the line is left out", "", "to this age, included"},
    {F::tas_sample, A::in_programme, "tas_sample", P::programme, "`tas_sample N`",
     "TAS sample size", T::whole, "children", whole_range(0, kMaxPopulation),
     "0 when the line is left out", "",
     "children tested, drawn without replacement; 0: every child of the ages"},
    {F::tas_cutoff, A::in_programme, "tas_cutoff", P::programme, "`tas_cutoff CUTOFF`",
     "TAS cut-off", T::whole, "positives", whole_range(0, kMaxPopulation),
     "not with tas_threshold or tas_design", "",
     "a cut-off of one's own: a TAS passes with at most this many positives"},
    {F::tas_threshold, A::in_programme, "tas_threshold", P::programme, "`tas_threshold THRESHOLD`",
     "TAS threshold", T::real, "fraction", range(0, 1), "not with tas_cutoff or tas_design",
     "a fraction: 0.02 for 2 %",
     "a rule of one's own: a TAS passes when its positives are below this share of the children "
     "tested",
     kShareSlip},
    {F::tas_design_threshold, A::in_programme, "tas_design_threshold", P::programme,
     "`tas_design THRESHOLD [DESIGN_EFFECT]`", "TAS design threshold", T::real, "fraction",
     range(0, 1),
     "0.02 when neither this line, tas_cutoff nor tas_threshold is given; not with them",
     "a fraction: 0.02 for 2 %",
     "WHO's design: the cut-off is the most positives with which a unit at this antigen "
     "prevalence passes with a chance of at most 5 % (0.02 where Anopheles or Culex transmit, "
     "0.01 where Aedes does)",
     kShareSlip},
    {F::tas_design_effect, A::in_programme, "tas_design_effect", P::programme,
     "`tas_design THRESHOLD [DESIGN_EFFECT]`", "design effect", T::real, "", range(1, 100),
     "optional: 1; applies to a sample (tas_sample), not to a census", "",
     "above 1: the cut-off is that of a survey of clusters, whose positives vary this many times "
     "as much as at random (the effective sample size is the sample / this; WHO's designs take "
     "2)"},
    {F::stop_rounds, A::in_programme, "stop_mda_rounds", P::programme,
     "`stop_mda [ROUNDS [COVERAGE [RETRY]]]`", "number of effective rounds", T::whole, "rounds",
     whole_range(0, kMaxScheduleCount), "optional: 5", "",
     "the rule that stops MDA: a pre-TAS is held at the first survey after this many effective "
     "rounds"},
    {F::stop_coverage, A::in_programme, "stop_mda_coverage", P::programme,
     "`stop_mda [ROUNDS [COVERAGE [RETRY]]]`", "coverage of an effective round", T::real,
     "fraction", kFraction, "optional: 0.65", "a fraction: 0.65 for 65 %",
     "a round is effective when the share of the whole population it treated is above this"},
    {F::stop_retry_rounds, A::in_programme, "stop_mda_retry", P::programme,
     "`stop_mda [ROUNDS [COVERAGE [RETRY]]]`", "rounds after a failure", T::whole, "rounds",
     whole_range(0, kMaxScheduleCount), "optional: 2", "",
     "after a failed pre-TAS or TAS 1, the next pre-TAS waits for this many more effective "
     "rounds"},
    {F::pretas_test, A::in_programme, "pretas_test", P::programme, "`pretas TEST [THRESHOLD]`",
     "pre-TAS test", T::text, "", any(), "mf or antigen; antigen needs antigen_at_surveys 1", "",
     "what the pre-TAS looks at in the survey: mf (the smears) or antigen; mf when the line is "
     "left out"},
    {F::pretas_threshold, A::in_programme, "pretas_threshold", P::programme,
     "`pretas TEST [THRESHOLD]`", "pre-TAS threshold", T::real, "fraction", range(0, 1),
     "optional: 0.01 for mf, 0.02 for antigen", "a fraction: 0.01 for 1 %",
     "the pre-TAS passes when the share positive of those it takes is below this",
     slip_above(0.1, 1,
                "a share above 10 % is unlikely here: the value is a fraction, 0.01 for 1 % (1 "
                "passes every pre-TAS)")},
    {F::pretas_ages_min, A::in_programme, "pretas_ages_min", P::programme,
     "`pretas_ages MIN [MAX]`", "lowest age of the pre-TAS", T::whole, "years",
     whole_range(0, kMaxAgeBound), "5 when the line is left out (WHO: persons aged 5 and over)", "",
     "the pre-TAS takes the persons the survey examined (for antigen: tested) of these ages"},
    {F::pretas_ages_max, A::in_programme, "pretas_ages_max", P::programme,
     "`pretas_ages MIN [MAX]`", "highest age of the pre-TAS", T::whole, "years",
     whole_range(0, kMaxAgeBound), "optional (no upper limit); not below min", "",
     "the oldest age it takes"},
    {F::pretas_sample, A::in_programme, "pretas_sample", P::programme, "`pretas_sample N`",
     "pre-TAS sample size", T::whole, "persons", whole_range(0, kMaxPopulation),
     "0 when the line is left out", "",
     "a sentinel site's sample: N of them drawn without replacement (WHO: about 300); 0: all of "
     "them"},
    {F::tas_delay, A::in_programme, "tas_delay", P::programme, "`tas_delay MONTHS`", "TAS delay",
     T::whole, "months", whole_range(0, kMaxInterval), "0 when the line is left out", "",
     "months from a passed pre-TAS to TAS 1; 0: the same month"},
    {F::tas2_after, A::in_programme, "tas_followup_months2", P::programme,
     "`tas_followup MONTHS2 [MONTHS3]`", "months to TAS 2", T::whole, "months",
     whole_range(1, kMaxInterval), "", "",
     "after a passed TAS 1, TAS 2 this many months later (recorded; it stops nothing)",
     slip(1, 11, "months, not years: WHO's TAS 2 and 3 follow 2 to 3 years apart, 24 to 36")},
    {F::tas3_after, A::in_programme, "tas_followup_months3", P::programme,
     "`tas_followup MONTHS2 [MONTHS3]`", "months to TAS 3", T::whole, "months",
     whole_range(1, kMaxInterval), "optional (no TAS 3)", "", "TAS 3 this many months after TAS 2",
     slip(1, 11, "months, not years: WHO's TAS 2 and 3 follow 2 to 3 years apart, 24 to 36")},
    {F::restart_rounds, A::in_programme, "restart_mda_rounds", P::programme, "`restart_mda ROUNDS`",
     "rounds after a failed TAS 2 or 3", T::whole, "rounds", whole_range(1, kMaxScheduleCount),
     "without the line a failed TAS 2 or 3 changes nothing", "",
     "a failed TAS 2 or TAS 3 restarts MDA: the file's rounds that follow are given again, and "
     "a pre-TAS is held at the first survey after this many effective rounds"},
    // ---- parameter file
    {F::n_lt_classes, A::from_start, "n_lt_classes", P::parameters, "1",
     "number of life-table classes", T::whole, "", whole_range(1, kMaxLifeTableClasses), "", "",
     "number of life-table age classes, N"},
    {F::lt_age, A::from_start, "lt_age", P::parameters, "2 (N lines, one per class)", "age",
     T::whole, "years", whole_range(1, kMaxLifeTableAge), "ascending", "",
     "upper age bound of the class"},
    {F::lt_cum_death, A::from_start, "lt_cum_death", P::parameters, "2",
     "cumulative death probability", T::real, "probability", kFraction,
     "not decreasing; the last at least 32767/32768 when women are fertile (1 is best: see "
     "Reading the life table)",
     "", "probability of having died before that age"},
    {F::fertility, A::from_start, "fertility", P::parameters, "2", "fertility", T::real,
     "births per woman per year", range(0, 10), "", "", "fertility of the women of the class"},
    {F::initial_share_men, A::from_start, "initial_share_men", P::parameters, "2",
     "initial share of men", T::real, "relative", at_least(0),
     "the shares of all classes and both sexes above 0 in all", "",
     "relative size of the class among the men at the start; the shares need not add up to 1"},
    {F::initial_share_women, A::from_start, "initial_share_women", P::parameters, "2",
     "initial share of women", T::real, "relative", at_least(0), "", "", "the same for the women"},
    {F::warmup_infection_rate, A::from_start, "warmup_infection_rate", P::parameters, "3",
     "warm-up infection rate", T::real, "worms per year", range(0, 1000), "", "",
     "adult worms acquired per year at exposure 1 during the first 120 months, in place of the "
     "transmission through the vector"},
    {F::exposure_by_function, A::from_start, "exposure_by_function", P::parameters, "4",
     "age-exposure switch", T::whole, "", mode({0, 1}, "any other value counts as 1"), "", "",
     "1: exposure by age from two response functions (lines 5); 0: from a table (N + 1 lines 5)"},
    {F::age_exposure_fn_men, A::from_start, "age_exposure_fn_men", P::parameters, "5 (switch 1)",
     "the men's age-exposure function", T::function, "dose: age in years", any(), "", "",
     "relative exposure of men by age"},
    {F::age_exposure_fn_women, A::from_start, "age_exposure_fn_women", P::parameters,
     "5 (switch 1)", "the women's age-exposure function", T::function, "dose: age in years", any(),
     "", "", "relative exposure of women by age"},
    {F::age_exposure_men, A::from_start, "age_exposure_table_men", P::parameters,
     "5 (switch 0: N + 1 lines, ages 0, lt_age...)", "men's age exposure", T::real, "relative",
     range(0, 1000), "", "", "relative exposure of men at the age of the life-table bound"},
    {F::age_exposure_women, A::from_start, "age_exposure_table_women", P::parameters,
     "5 (switch 0)", "women's age exposure", T::real, "relative", range(0, 1000), "", "",
     "relative exposure of women at that age"},
    {F::exposure_dist_men, A::from_start, "exposure_dist_men", P::parameters, "6",
     "the men's exposure", T::distribution, "relative", any(),
     "unit-mean form; a table block may follow", "",
     "a man's relative exposure to bites, drawn once; mean 1"},
    {F::exposure_dist_women, A::from_start, "exposure_dist_women", P::parameters, "7",
     "the women's exposure", T::distribution, "relative", any(),
     "unit-mean form; a table block may follow", "",
     "a woman's relative exposure to bites; mean 1"},
    {F::establishment_ratio, A::from_start, "establishment_ratio", P::parameters, "8",
     "establishment ratio", T::real, "fraction", kFraction, "", "",
     "fraction of inoculated infective larvae that become adult worms",
     slip_above(0.1, 1,
                "above 10 % of the inoculated larvae is unlikely: the value is a fraction, of "
                "the order of 0.001 (0.3 % is 0.003)")},
    {F::worm_lifespan_dist, A::from_start, "worm_lifespan_dist", P::parameters, "9",
     "the worm lifespan", T::distribution, "years", any(), "full form; a table block may follow",
     "", "adult worm lifespan, counted from acquisition",
     slip_above(30, kInf,
                "years, not months: adult worms live about 4 to 10 years, 10 for 120 "
                "months")},
    {F::prepatent_dist, A::from_start, "prepatent_dist", P::parameters, "10",
     "the prepatent period", T::distribution, "years", any(), "full form; a table block may follow",
     "", "time from acquisition to maturity of a worm",
     slip_above(3, kInf, "years, not months: about 0.5 to 1 year, 0.67 for 8 months")},
    {F::mating_required, A::from_start, "mating_required", P::parameters, "11", "mating switch",
     T::whole, "", on_off(), "", "",
     "1: a mature female produces mf only while a mature male lives in the same person"},
    {F::mf_production_scale, A::from_start, "mf_production_scale", P::parameters, "12",
     "mf production scale", T::real, "mf density per month", range(0, 1000), "", "",
     "mf that a mature female adds to its host's density per month, before its own factor"},
    {F::mf_production_dist, A::from_start, "mf_production_dist", P::parameters, "13",
     "the mf production", T::distribution, "relative", any(), "unit-mean form", "",
     "a female worm's relative mf production; mean 1"},
    {F::mf_survival, A::from_start, "mf_survival", P::parameters, "14", "mf survival", T::real,
     "fraction", kFraction, "", "", "fraction of a person's mf density that survives one month"},
    {F::larval_immunity_on, A::from_start, "larval_immunity_on", P::parameters, "15",
     "larval immunity switch", T::whole, "", on_off(), "", "",
     "1: immunity against incoming larvae is modelled"},
    {F::larval_immunity_halflife_dist, A::from_start, "larval_immunity_halflife_dist",
     P::parameters, "16", "the larval immunity half-life", T::distribution, "years", any(),
     "full form", "",
     "a person's half-life of larval immunity (lines 16-19 stand whatever the switch)",
     slip_below(0, "a half-life is a time, not below 0: the immunity would grow")},
    {F::larval_immunity_fn, A::from_start, "larval_immunity_fn", P::parameters, "17",
     "the larval immunity function", T::function, "dose: factor x immunity", any(),
     "its type must exist when the switch is on", "", "fraction of incoming larvae blocked"},
    {F::larval_immune_factor_dist, A::from_start, "larval_immune_factor_dist", P::parameters, "18",
     "the larval immune factor", T::distribution, "relative", any(), "full form", "",
     "a person's larval immune factor"},
    {F::inherit_larval_immunity, A::from_start, "inherit_larval_immunity", P::parameters, "19",
     "larval immunity inheritance switch", T::whole, "", on_off(), "", "",
     "1: a newborn starts with the larval immunity of a woman of the population"},
    {F::worm_immunity_on, A::from_start, "worm_immunity_on", P::parameters, "20",
     "worm immunity switch", T::whole, "", on_off(), "", "",
     "1: immunity acting on the adult worms' mf output"},
    {F::worm_immunity_halflife_dist, A::from_start, "worm_immunity_halflife_dist", P::parameters,
     "21", "the worm immunity half-life", T::distribution, "years", any(), "full form", "",
     "a person's half-life of worm immunity (lines 21-24 stand whatever the switch)",
     slip_below(0, "a half-life is a time, not below 0: the immunity would grow")},
    {F::worm_immunity_fn, A::from_start, "worm_immunity_fn", P::parameters, "22",
     "the worm immunity function", T::function, "dose: factor x immunity", any(),
     "its type must exist when the switch is on", "", "relative reduction of mf production"},
    {F::worm_immune_factor_dist, A::from_start, "worm_immune_factor_dist", P::parameters, "23",
     "the worm immune factor", T::distribution, "relative", any(), "full form", "",
     "a person's worm immune factor"},
    {F::inherit_worm_immunity, A::from_start, "inherit_worm_immunity", P::parameters, "24",
     "worm immunity inheritance switch", T::whole, "", on_off(), "", "",
     "1: a newborn starts with the worm immunity of a woman of the population"},
    {F::hydrocele_threshold_dist, A::from_start, "hydrocele_threshold_dist", P::parameters, "25",
     "the hydrocele threshold", T::distribution, "damage", any(), "full form", "",
     "a person's damage threshold for hydrocele"},
    {F::lymphoedema_threshold_dist, A::from_start, "lymphoedema_threshold_dist", P::parameters,
     "26", "the lymphoedema threshold", T::distribution, "damage", any(), "full form", "",
     "a person's damage threshold for lymphoedema"},
    {F::biting_rate, A::from_start, "biting_rate", P::parameters, "27", "biting rate", T::whole,
     "bites per person per month", whole_range(0, 1000000), "", "",
     "bites per person per month (x 12 a year)"},
    {F::vector_uptake_fn, A::from_start, "vector_uptake_fn", P::parameters, "28",
     "the vector uptake function", T::function, "dose: mf density", any(), "", "",
     "infective larvae taken up per bite, by the person's mf density"},
    {F::transmission_factor, A::from_start, "transmission_factor", P::parameters, "29",
     "transmission factor", T::real, "", at_least(0), "", "",
     "scales 12 x biting_rate x exposure-weighted uptake to the yearly inoculation"},
    // ---- drug file
    {F::n_drugs, A::not_a_setting, "n_drugs", P::drugs, "1", "number of drugs", T::whole, "",
     whole_range(0, kMaxDrugs), "", "", "number of drugs; eight lines (3-10) follow for each"},
    {F::keep_drug_memory, A::with_drugs, "keep_drug_memory", P::drugs, "2", "drug-memory switch",
     T::whole, "", on_off(), "", "",
     "1: a person's effects drawn at the first treatment with a drug return at every later one"},
    {F::drug_name, A::with_drugs, "drug_name", P::drugs, "3", "name", T::text, "", any(), "", "",
     "the drug's name, the whole line (a name beginning with / or . is read as a comment)"},
    {F::kill_p_full, A::with_drugs, "kill_p_full", P::drugs, "4", "probability of the full kill",
     T::real, "probability", kFraction, "with the next value at most 1 in all", "",
     "probability that the worm kill fraction is 1"},
    {F::kill_p_none, A::with_drugs, "kill_p_none", P::drugs, "4", "probability of no kill", T::real,
     "probability", kFraction, "", "", "probability that it is 0"},
    {F::kill_dist, A::with_drugs, "kill_dist", P::drugs, "5", "the kill", T::distribution,
     "fraction", any(), "short form; a fixed value within 0 to 1", "",
     "fraction of adult worms killed otherwise"},
    {F::kill_males, A::with_drugs, "kill_males", P::drugs, "6", "male-kill switch", T::whole, "",
     on_off(), "", "", "1: male worms are killed too; 0: female worms only"},
    {F::fecundity_p_full, A::with_drugs, "fecundity_p_full", P::drugs, "7",
     "probability of the full fecundity reduction", T::real, "probability", kFraction,
     "with the next value at most 1 in all", "",
     "probability that the fecundity reduction is 1 (production stops)"},
    {F::fecundity_p_none, A::with_drugs, "fecundity_p_none", P::drugs, "7",
     "probability of no fecundity reduction", T::real, "probability", kFraction, "", "",
     "probability that it is 0"},
    {F::fecundity_dist, A::with_drugs, "fecundity_dist", P::drugs, "8", "the fecundity reduction",
     T::distribution, "fraction", any(), "short form; a fixed value within 0 to 1", "",
     "lasting relative reduction of each surviving female's mf production otherwise"},
    {F::mf_kill_p_full, A::with_drugs, "mf_kill_p_full", P::drugs, "9",
     "probability of the full mf kill", T::real, "probability", kFraction,
     "with the next value at most 1 in all", "", "probability that the mf kill fraction is 1"},
    {F::mf_kill_p_none, A::with_drugs, "mf_kill_p_none", P::drugs, "9", "probability of no mf kill",
     T::real, "probability", kFraction, "", "", "probability that it is 0"},
    {F::mf_kill_dist, A::with_drugs, "mf_kill_dist", P::drugs, "10", "the mf kill", T::distribution,
     "fraction", any(), "short form; a fixed value within 0 to 1", "",
     "fraction of the person's mf removed otherwise"},
    {F::sterile_months, A::with_drugs, "sterile_months", P::drugs,
     "after the drugs: `sterile_months DRUG MONTHS`", "months without mf", T::whole, "months",
     whole_range(0, kMaxInterval), "0 without the line (the drug files before it have none)", "",
     "temporary sterilisation: after a treatment with the drug each surviving female worm "
     "produces no mf for this many months, then at her rate again; she counts as a worm all the "
     "while (antigen, worm prevalence, disease)"},
    {F::sterile_drug, A::not_a_setting, "sterile_months_drug", P::drugs,
     "after the drugs: `sterile_months DRUG MONTHS`", "drug", T::whole, "",
     whole_range(1, kMaxDrugs), "a drug of the file, one line each", "",
     "the drug (from 1, in the file's order) whose months without mf the line gives"},
    // ---- distribution lines
    {F::dist_offset, A::in_its_line, "offset", P::distribution, "1st value", "offset", T::real,
     "unit of the quantity", any(), "", "", "added to every draw of types 1-7 and 11"},
    {F::dist_lower, A::in_its_line, "lower", P::distribution, "2nd", "lower bound", T::real,
     "unit of the quantity", any(), "not above the upper bound (types 1-7, 11)", "",
     "smallest value accepted (types 1-7, 11; a draw outside the bounds is drawn again)"},
    {F::dist_upper, A::in_its_line, "upper", P::distribution, "3rd", "upper bound", T::real,
     "unit of the quantity", any(), "", "", "largest value accepted (same types)"},
    {F::dist_type, A::in_its_line, "type", P::distribution, "4th", "distribution type", T::whole,
     "", types({0, 1, 2, 3, 4, 5, 6, 7, 10, 11}),
     "10 only where a table block can follow (parameter lines 6, 7, 9, 10)", "",
     "0 fixed value, 1 uniform, 2 exponential, 3 Weibull, 4 gamma, 5 scaled beta, 6 normal, 7 "
     "lognormal, 10 table, 11 scaled beta with point masses at 0 and the maximum"},
    {F::dist_mean, A::in_its_line, "mean", P::distribution, "5th (full and short forms)", "mean",
     T::real, "unit of the quantity", any(), "types 5, 7 and 11: above the offset", "",
     "mean of the quantity, offset included; the unit-mean form has no mean value: it is 1"},
    {F::dist_param1, A::in_its_line, "param1", P::distribution, "6th (5th in the unit-mean form)",
     "param1", T::real, "", any(),
     "type 3: at least 0.01; types 4, 5 and 11: above 0; types 6 and 7: a standard deviation", "",
     "type 3: Weibull shape; 4: gamma shape; 5 and 11: first beta shape; 6: standard deviation; "
     "7: standard deviation of the quantity"},
    {F::dist_param2, A::in_its_line, "param2", P::distribution, "7th (6th)", "param2", T::real, "",
     any(), "types 5 and 11: above 0", "", "types 5 and 11: the maximum"},
    {F::dist_param3, A::in_its_line, "param3", P::distribution, "8th (7th; not in the short form)",
     "param3", T::real, "probability", any(), "type 11: 0 to 1, and with param4 at most 1 in all",
     "", "type 11: probability of the value 0"},
    {F::dist_param4, A::in_its_line, "param4", P::distribution, "9th (8th; not in the short form)",
     "param4", T::real, "probability", any(), "type 11: 0 to 1", "",
     "type 11: probability of the maximum"},
    {F::table_rows, A::in_its_line, "n_rows", P::distribution,
     "table block: the line after a type 10", "number of table rows", T::whole, "",
     whole_range(1, kMaxTableRows), "", "", "rows of the table that follow"},
    {F::table_value, A::in_its_line, "value", P::distribution, "table block: one line per row",
     "table value", T::real, "unit of the quantity", any(), "", "", "a value of the table"},
    {F::table_probability, A::in_its_line, "probability", P::distribution,
     "table block: one line per row", "table probability", T::real, "probability", kFraction,
     "that of the last row is not used: it takes what the others leave", "",
     "probability of that value"},
    // ---- response-function lines
    {F::fn_type, A::in_its_line, "type", P::function, "1st value", "function type", T::whole, "",
     types({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "only a function in use must have a type that exists",
     "",
     "0 constant, 1 straight line (capped), 2 saturating, 3 a(1-e^-bx)(1+e^-cx), 4 saturating "
     "Weibull, 5 power, 6 line to a plateau, 7 a x e^-bx, 8 1-e^-ax tabulated, 9 rising power"},
    {F::fn_param1, A::in_its_line, "param1", P::function, "2nd", "param1", T::real, "", any(),
     "type 8: not negative", "", "a of the curve"},
    {F::fn_param2, A::in_its_line, "param2", P::function, "3rd", "param2", T::real, "", any(),
     "type 5: not negative", "", "b"},
    {F::fn_param3, A::in_its_line, "param3", P::function, "4th", "param3", T::real, "", any(), "",
     "", "c"},
    {F::fn_param4, A::in_its_line, "param4", P::function, "5th", "param4", T::real, "", any(), "",
     "", "not used (type 9 sets it itself)"},
    // ---- seed file
    {F::seed, A::not_a_setting, "seed", P::seed_file, "the first word", "seed", T::whole, "",
     range(-2147483648.0, 2147483647.0), "", "",
     "seed of the random stream; 0 seeds it from the clock. --seed takes its place"},
};

// The array takes its length from its rows, so a forgotten row makes it shorter instead of leaving
// an empty entry at the end, and the build stops here. The count alone would not notice two rows
// that changed places; the next check does.
static_assert(std::size(kTable) == kFieldCount, "one entry per field");

// Runs in the compiler only, for the static_assert below: each row must name the enumerator whose
// value is its own position. A new Field therefore needs its row at the same place in the table as
// in the enumeration.
constexpr bool in_field_order() {
    // Row 0 must be parameter_file, row 1 drug_file, row 2 smear_type and so on. With rows 1 and 2
    // exchanged, the comparison fails at i = 1 and the build ends, where otherwise field_entry
    // would hand out the description of the wrong field.
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        if (static_cast<std::size_t>(kTable[i].field) != i) return false;
    return true;
}
static_assert(in_field_order(), "the table is in the order of Field");

// Ten significant digits, no trailing zeros: 0.1 prints as "0.1" and 1 as "1", without the digits
// of the binary value behind them. Plain %g keeps only six digits and would turn the largest class
// weight, 1000000000, into "1e+09"; the seed's bound -2147483648 needs all ten.
std::string number_text(double value) {
    char text[32];
    // The longest text of this format, with sign, point and a three-digit exponent, has 17
    // characters and fits well into the buffer.
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Writes the codes in ascending order, whatever order the row listed them in, with `last_join`
// before the last one. Codes 0, 1 and 2 give "0, 1 or 2" with " or " and "0, 1, 2" with ", ". A
// single code stands without any joiner, and an empty set gives "".
std::string codes_text(std::uint32_t codes, const char* last_join) {
    std::string text;
    int left = 0;
    // A first pass counts the codes, since the second has to know at each one how many are still
    // to come.
    for (int c = 0; c < 32; ++c) left += (codes >> c) & 1u;
    for (int c = 0; c < 32; ++c) {
        if (((codes >> c) & 1u) == 0) continue;
        // Counted down before the joiner is chosen, so `left` is the number of codes after this
        // one. With 0, 1 and 2 it is 2 after the 0 (", "), 1 after the 1 (`last_join`) and 0 after
        // the 2 (nothing).
        --left;
        text += std::to_string(c);
        if (left > 1) text += ", ";
        if (left == 1) text += last_join;
    }
    return text;
}

}  // namespace

// Answers yes or no only; whether a no is an error or a warning depends on warn_only, and the
// words come from outside_domain. Limits that a row states in its rule are not tested here.
bool Domain::contains(double value) const {
    switch (kind) {
    case Kind::any:
        return true;
    case Kind::range:
        // Each end is tested as open or closed on its own. A NaN fails, because every comparison
        // with it is false. An infinite value can pass a range that has no upper limit (inf <=
        // inf), so membership does not prove that a value is finite.
        return (min_open ? value > min : value >= min) && (max_open ? value < max : value <= max);
    case Kind::codes:
        // The order of the tests matters: the limits 0 and 32 come before the conversion to int
        // and the shift, both of which are undefined for values beyond them. The floor comparison
        // refuses 2.5, which would otherwise count as 2. With codes 0 to 3 the mask is 15: for 2,
        // 15 >> 2 is 3 and its lowest bit is set; for 5, 15 >> 5 is 0.
        return value >= 0 && value < 32 && value == std::floor(value) &&
               ((codes >> static_cast<int>(value)) & 1u) != 0;
    }
    return true;
}

// A plain index without a bounds check: the two static_asserts make it right for every enumerator
// of the table, and nothing else may be passed. The reference points into static data and stays
// valid to the end of the program.
const FieldEntry& field_entry(Field field) { return kTable[static_cast<std::size_t>(field)]; }

// A view of the table itself, not a copy: it may be kept for the whole run, and its rows stand in
// the order of Field, so position and enumerator agree.
std::span<const FieldEntry> field_table() { return kTable; }

// Gives the pattern of a named setting as messages can quote it: "`tas_delay MONTHS`" becomes
// "tas_delay MONTHS". It suits rows whose line column is one pattern in backquotes from the first
// character to the last, as those of the programme settings are. The result is a view into the
// table's own text, so it outlives the call.
std::string_view setting_usage(Field field) {
    std::string_view line = field_entry(field).line;
    // Each end is tested for itself and loses at most one character; a line column without
    // backquotes, such as "14", comes back unchanged. The view shrinks and the table's text is not
    // touched.
    if (line.starts_with('`')) line.remove_prefix(1);
    if (line.ends_with('`')) line.remove_suffix(1);
    return line;
}

// The word that begins the line in the file. Fields of one line share it: the three values of
// stop_mda all give "stop_mda", although their field names are stop_mda_rounds, stop_mda_coverage
// and stop_mda_retry. The result thus names a line and does not identify a field.
std::string_view setting_name(Field field) {
    const std::string_view usage = setting_usage(field);
    // Without a blank find() returns npos, and substr then gives the whole text, so a setting
    // without values would still yield its name.
    return usage.substr(0, usage.find(' '));
}

// The words for a domain in the reference page and, for ranges with two ends, in the message of
// outside_domain, so that both name the same limits. The row's rule and slip are not part of it;
// input_reference adds them.
std::string domain_text(const FieldEntry& entry) {
    const Domain& d = entry.domain;
    switch (d.kind) {
    case Domain::Kind::any:
        // Without limits the type decides the words. "Finite" is a promise of the text only:
        // contains() accepts everything in this kind, so whatever reads the number has to refuse
        // an infinite one.
        return entry.type == FieldType::whole  ? "any whole number"
               : entry.type == FieldType::real ? "any finite number"
                                               : "any";
    case Domain::Kind::codes: {
        std::string text = codes_text(d.codes, " or ");
        // The listed codes come first and what any other code means follows in brackets, as for
        // the compliance mode: "0, 1 or 2 (any other value counts as 2)".
        if (d.warn_only) text += std::string(" (") + d.otherwise + ")";
        return text;
    }
    case Domain::Kind::range:
        break;
    }
    // An infinite end has no number to print, so these two flags pick the wording: both ends, one,
    // or none.
    const bool low = std::isfinite(d.min);
    const bool high = std::isfinite(d.max);
    // Says nothing about open ends. That suits the builders above, since the one that opens an
    // end, above(), leaves the other infinite and is worded by the next line. A range with two
    // finite ends and one of them open would need words of its own here.
    if (low && high) return number_text(d.min) + " to " + number_text(d.max);
    // Only a lower limit is left: above(0) reads "above 0" and at_least(0) "0 or more". The next
    // line does the same for an upper limit alone.
    if (low) return d.min_open ? "above " + number_text(d.min) : number_text(d.min) + " or more";
    if (high) return d.max_open ? "below " + number_text(d.max) : "at most " + number_text(d.max);
    return "any";
}

// An empty result means that there is nothing to warn about, so callers can test for it. `said` is
// the caller's own beginning, naming the value, and the row's meaning follows after a colon. The
// domain is not looked at: a slip is meant for values that have passed it.
std::string slip_warning(const FieldEntry& entry, double value, const std::string& said) {
    // any() is asked first, since a row without a slip has no range to compare with and no meaning
    // to quote.
    if (!entry.slip.any() || !entry.slip.contains(value)) return "";
    return said + ": " + entry.slip.meaning;
}

namespace {

// The implausible values in words: "above 0.1 to 1", "1 to 5", "below 0", "20 or more".
std::string slip_text(const Slip& s) {
    // Words for the reference page only; slip_warning leaves the range out, because its reader has
    // the value at hand. The limits go through number_text, so they look like those of the domain
    // beside them.
    std::string range;
    // Infinite ends are sorted out first, because number_text would print them as "inf". Then come
    // single values and, last, ranges with two numbers. In turn: slip_below(0) gives "below 0",
    // slip(20, kInf) "20 or more", slip(0, 0) "0", slip(1, 5) "1 to 5", and slip_above(0.1, 1)
    // "above 0.1, up to 1". The last case does not look at high_open, which slip_below sets only
    // together with an infinite lower end.
    if (!std::isfinite(s.low))
        range = (s.high_open ? "below " : "at most ") + number_text(s.high);
    else if (!std::isfinite(s.high))
        range = s.low_open ? "above " + number_text(s.low) : number_text(s.low) + " or more";
    else if (s.low == s.high)
        range = number_text(s.low);
    else
        range = s.low_open ? "above " + number_text(s.low) + ", up to " + number_text(s.high)
                           : number_text(s.low) + " to " + number_text(s.high);
    return range + " (" + s.meaning + ")";
}

}  // namespace

// Expects a value that contains() has refused and does not check this again: for an accepted value
// the text would be untrue. The result is the end of a sentence, to stand after the field and the
// value found. It tells the reader the limit that was missed: 13 for a month "is outside 1 to 12".
std::string outside_domain(const FieldEntry& entry, double value) {
    const Domain& d = entry.domain;
    // Joined by ", " throughout, not with the "or" of the reference: 4 among the codes 0 to 3 "is
    // not one of 0, 1, 2, 3". The meaning of other codes is left out here.
    if (d.kind == Domain::Kind::codes) return "is not one of " + codes_text(d.codes, ", ");
    const bool low = std::isfinite(d.min);
    const bool high = std::isfinite(d.max);
    // The same comparison as in contains(), turned round: with an open end the bound itself counts
    // as below. For above(0), a value of 0 gives true here.
    const bool below = d.min_open ? value <= d.min : value < d.min;
    // Stands before the test for two ends on purpose: -0.5 as a fraction is reported as "is
    // negative", which says more than "is outside 0 to 1". An open end at 0 is left out, since 0
    // itself fails there and is not negative; it goes on to "is not above 0".
    if (below && d.min == 0 && !d.min_open) return "is negative";
    // With two finite ends one sentence gives both, whichever was missed, so that the next attempt
    // can be right at once.
    if (low && high) return "is outside " + domain_text(entry);
    // From here on at most one end is finite, so the text names the end that was missed.
    if (below) return (d.min_open ? "is not above " : "is below ") + number_text(d.min);
    // Not below, so the value must be too high. This holds only because the value is known to be
    // outside; nothing here compares it with the maximum.
    return (d.max_open ? "is not below " : "is above ") + number_text(d.max);
}

namespace {

// Headings of the reference page. Unlike place_name in field_text.cpp, the programme settings have
// a heading of their own, because their rows form a separate section although they stand in the
// run-control file.
const char* place_title(FieldPlace place) {
    switch (place) {
    case FieldPlace::run_control:
        return "The run-control file (.kif)";
    case FieldPlace::programme:
        return "Programme settings of the run-control file";
    case FieldPlace::parameters:
        return "The parameter file";
    case FieldPlace::drugs:
        return "The drug file";
    case FieldPlace::distribution:
        return "Distribution lines";
    case FieldPlace::function:
        return "Response-function lines";
    case FieldPlace::seed_file:
        return "The seed file (kes_seed.dat)";
    }
    // Only for a value that is no enumerator. A new FieldPlace needs a case here and in
    // place_intro, otherwise its section gets an empty heading and no introduction.
    return "";
}

// The words of the page's type column. They are those that the page's introduction relies on when
// it speaks of a whole number being asked for, so a rename belongs in both.
const char* type_text(FieldType type) {
    switch (type) {
    case FieldType::whole:
        return "whole";
    case FieldType::real:
        return "real";
    case FieldType::text:
        return "text";
    case FieldType::distribution:
        return "distribution";
    case FieldType::function:
        return "function";
    }
    return "";
}

// The paragraph between a section's heading and its table, for what holds for the lines together
// and fits no single row. It is Markdown and goes onto the page unchanged; the adjacent literals
// are joined into one line, so blanks at their ends matter.
const char* place_intro(FieldPlace place) {
    switch (place) {
    case FieldPlace::run_control:
        // The line numbers named here are those of the rows' line column, written by hand: a line
        // added to or taken from the format changes both.
        return "Its first two lines name the other two files. A count of 0 leaves out the lines "
               "it counts; line 12 and the lines 13 stand only when there are rounds, the "
               "regular survey line 7 even when there are no surveys.";
    case FieldPlace::programme:
        // The three settings named as exceptions are those whose rows say that they take one line
        // each. A new setting that may be repeated has to be added to this sentence too.
        return "Optional lines after the age classes, one setting a line: its name, then its "
               "values (`treat_ages 5`, `stop_mda 5 0.65`). Comments and blank lines may stand "
               "between them; an unknown name is an error, and so is a setting given twice "
               "(but `round_ages`, `antigen_survey` and `tas`, one line each). A file without "
               "them runs the rounds and surveys above alone. What they do, and the side files "
               "they write, is told in "
               "docs/programme.md.";
    case FieldPlace::parameters:
        return "N is the number of life-table classes (line 1).";
    case FieldPlace::drugs:
        // The count from 1 is that of the files. field_text takes the same drug by an index from
        // 0, so drug 1 of a round is index 0 there.
        return "Lines 3 to 10 stand once for each drug, in order; a round's drug number counts "
               "from 1 in this order.";
    case FieldPlace::distribution:
        // The three forms hold 9, 8 and 7 values: leaving out the mean moves param1 from the 6th
        // place to the 5th, and the short form ends at param2, the 7th. The ordinals in the rows
        // of the distribution section follow from this and must change with it.
        return "A distribution line holds, in the full form, offset, lower, upper, type, mean, "
               "param1 .. param4; in the unit-mean form the mean is left out (it is 1); in the "
               "short form (drug file) param3 and param4 are left out. After a type-10 line "
               "where a table block may follow come a line with the number of rows and one line "
               "of value and probability per row. The bounds apply to types 1-7 and to the beta "
               "part of 11; a mean outside them, or bounds that no draw can meet, are warned "
               "about.";
    case FieldPlace::function:
        // Five values in every case, also for a type that uses fewer of them; the rows of this
        // section count them from "1st value" to "5th".
        return "A response-function line holds type, param1 .. param4.";
    case FieldPlace::seed_file:
        return "Text after the seed is a note. A seed file that exists but holds no whole "
               "number is refused.";
    }
    return "";
}

}  // namespace

// Builds the page in three steps: the fixed text on reading lines and on the life table, one
// section with a table for each place, and the fixed text on warnings and names. It takes no input
// and depends only on the table and the literals, so each call gives the same text, and a stored
// copy can be compared with it character by character.
std::string input_reference() {
    // This part is prose and is not derived from the code it describes, so a change in how lines
    // are read has to be made here as well. Its figures can be followed: 32767/32768 is
    // 0.99996948, and for a table ending at 0.99999 the limit is 1 - 32768 x 0.00001 = 0.67232,
    // given as 0.67. Changing any word makes a stored copy of the page differ.
    std::string page =
        "# Input reference\n"
        "\n"
        "Every value of the input files, as `kesmodel` reads and checks it. This page is written\n"
        "from the program's own table of fields (`input/input_fields.cpp`); a test keeps the two\n"
        "equal (after a change of the table: `KES_UPDATE_REFERENCE=1 build/bin/unit_input`).\n"
        "\n"
        "## How lines are read\n"
        "\n"
        "- Lines are data lines: a line that begins with `/` or `.` is a comment and is not\n"
        "  counted, wherever it stands. Nothing else is a comment: a blank line, or one that\n"
        "  begins with a blank, is a data line.\n"
        "- A line holds at most 98 characters and its line end (99 in all; `\\r\\n` counts two).\n"
        "  A longer line, a comment too, is read whole, with a warning naming the file and the\n"
        "  line: a reader that keeps to the format reads characters 100 on as a line of its own\n"
        "  (a data line unless it begins with `/` or `.`), so that the file means something else\n"
        "  to it.\n"
        "- Line ends are `\\n` or `\\r\\n`. The file-name lines (1 and 2 of the run-control file)\n"
        "  are the whole line without its line end, blanks included; a `\\r` before the `\\n` is\n"
        "  taken away, so a file written on Windows names its files as meant. A file name is\n"
        "  looked for in the working directory, then next to the run-control file. A name that\n"
        "  begins with `.` or `/` (`../drugs/ida.txt`, an absolute path) makes its line a "
        "comment:\n"
        "  write it without the leading `.` or `/` (`drugs/ida.txt`); where such a comment\n"
        "  stands in place of a file name, the first message says so.\n"
        "- The values of a line are separated by blanks; text after the last value is a note. A\n"
        "  value missing at the end of a line counts as 0, with a warning naming it. A value that\n"
        "  is not wholly a number of its type (`5OO`, `0,7`, `1.5e`, `500.5` or `1e3` where a "
        "whole\n"
        "  number is asked for, `nan`, `inf`, a hexadecimal `0x10`: numbers are decimal), or\n"
        "  lies outside its domain, is an error naming the file, the line, the field and the\n"
        "  text found; a switch or mode outside its listed values is a warning, and the value\n"
        "  keeps the meaning given.\n"
        "- A UTF-8 byte-order mark that an editor put before the first line is skipped, with a\n"
        "  warning.\n"
        "- A whole number written with a decimal point and zeros (`300.0`, `2000.`), as scripts\n"
        "  and spreadsheets write them, is that whole number where no value follows it on the\n"
        "  line. Where one follows, it is an error: the point ends a whole number, and the next\n"
        "  value would be read from the point (`1990.0 7` gives no month 7).\n"
        "- After the age classes of the run-control file only named settings follow (below); a\n"
        "  note there must be a comment, beginning with `/` or `.`.\n"
        "\n"
        "`kesmodel --check RUN` lists every error and warning of the three files and runs\n"
        "nothing.\n"
        "\n"
        "## Reading the life table\n"
        "\n"
        "A person's age at death is drawn by searching the cumulative death probabilities for\n"
        "the first one not below a uniform draw u, one of the 32,767 values 1/32768 ..\n"
        "32767/32768. A newborn's draw is u itself, so where women are fertile the table must\n"
        "not end below 32767/32768 = 0.99996948 (a table rounded to five digits, ending at\n"
        "`0.99999`, is sound). A person of the initial population, of an age at which the\n"
        "probability of having died is F, draws F + (1 - F) u, up to 1 - (1 - F)/32768: with a\n"
        "table that ends at L below 1, the draws of persons with F above 1 - 32768 (1 - L) (0.67\n"
        "for L = 0.99999) can pass the end. Such a draw gives the last age of the table as the\n"
        "age at death; a warning names the class whose draws reach furthest. A table that ends\n"
        "at 1 is never passed.\n";
    // The starting value has no meaning of its own; `first` makes the first row open a section
    // even if its place should be this very one.
    FieldPlace place = FieldPlace::seed_file;
    bool first = true;
    // Goes through the rows in table order, which is that of Field, so the page follows the
    // enumeration and needs no sorting.
    for (const FieldEntry& s : kTable) {
        // A section begins wherever the place changes from one row to the next. The rows of one
        // place must therefore stand together: a row put among those of another place would split
        // that section and print its heading twice.
        if (first || s.place != place) {
            place = s.place;
            first = false;
            // Heading, introduction and table head, with the blank lines that Markdown needs
            // between them. Only the first column's title varies, since programme settings are
            // found by name and not by line number. The head has six columns, as many as the
            // separator line under it and each row below.
            page += std::string("\n## ") + place_title(place) + "\n\n" + place_intro(place) +
                    (place == FieldPlace::programme ? "\n\n| setting" : "\n\n| line") +
                    " | field | type | unit | domain | meaning |\n"
                    "|---|---|---|---|---|---|\n";
        }
        // One cell gathers the domain, the row's rule and its slip, with "; " before each part
        // after the first. For tas_threshold this gives "0 to 1; not with tas_cutoff or
        // tas_design; warned: above 0.1, up to 1 (...)".
        std::string domain = domain_text(s);
        // Reads the first character, so a row without a rule has to hold "" and not a null
        // pointer. The test keeps a bare "; " out of the cell.
        if (*s.rule != '\0') domain += "; " + std::string(s.rule);
        // The word "warned" is explained at the end of the page, in the list of warnings, which
        // refers to this column.
        if (s.slip.any()) domain += "; warned: " + slip_text(s.slip);
        // Starting from a std::string makes the rest of the chain string concatenation; two
        // literals could not be added. The texts go in as they are, so none of them may hold a "|"
        // or a line break, which would end the cell or the row. The label is not among the six
        // cells: it serves messages.
        page += std::string("| ") + s.line + " | `" + s.name + "` | " + type_text(s.type) + " | " +
                s.unit + " | " + domain + " | " + s.meaning + " |\n";
    }
    // Fixed text again, with the names and line numbers in its examples written by hand: if a
    // field such as round_coverage or lt_age is renamed in the table, its row follows by itself
    // but these sentences do not. The lines of the page end where a \n stands, not where a literal
    // ends, so moving the literals about is harmless as long as the \n stay in place.
    page +=
        "\n## Warnings\n"
        "\n"
        "Besides the switches and modes outside their listed values and the values missing at "
        "the\nend of a line, a run is warned about (it goes on, its output unchanged):\n"
        "\n"
        "- surveys, rounds or vector-control periods that fall outside the run, and those out "
        "of\n  order (a round before the start or not after the round before it is never held, "
        "nor\n  any round after it);\n"
        "- a distribution whose mean lies outside its bounds, or whose bounds no draw can meet;\n"
        "- table probabilities that do not add up to 1;\n"
        "- a drug effect whose bounds let values outside 0 to 1 be drawn;\n"
        "- age-class weights that add up to 0 (no standardised figures);\n"
        "- antigen surveys and TAS on dates outside the run, and programme settings that have "
        "no\n  effect (a TAS setting without a TAS or a stopping rule, a stopping rule without "
        "rounds);\n"
        "- a TAS that WHO's design judges unfit with the children of the initial population: a\n"
        "  sample above them, a design that cannot pass, a rule of one's own that passes a unit\n"
        "  at the threshold more than 5 % of the time, or one at half of it less than 75 %;\n"
        "- values inside their domain that are unlikely for their unit, the slips of another\n"
        "  unit (\"warned:\" in the domain column above, for a distribution its mean), and a\n"
        "  scaled beta whose mean is not below its maximum.\n"
        "\n"
        "## Names\n"
        "\n"
        "The `field` column gives every value a name in `snake_case` that stays as it is, for\n"
        "scripts and tables that name values (`--set NAME=VALUE` of `kesmodel`, sweeps and\n"
        "parameter sets: docs/scenarios.md):\n"
        "\n"
        "- A value of a distribution line or of a response-function line is named by the line\n"
        "  and the value: `worm_lifespan_dist.mean`, `prepatent_dist.param1`,\n"
        "  `vector_uptake_fn.param2`; those of its table block `worm_lifespan_dist.n_rows`,\n"
        "  `worm_lifespan_dist.value[2]` and `worm_lifespan_dist.probability[2]`.\n"
        "- A value that stands once for each entry of a group (a survey, a vector-control\n"
        "  period, a round, an mf-count class, an age class, a life-table class, a line of the\n"
        "  age-exposure table, a drug, a table row, a `round_ages`, `antigen_survey` or `tas`\n"
        "  line) takes the entry's number in brackets, counted from 1 as the lines are:\n"
        "  `round_coverage[3]` is that of round 3, `lt_age[1]` that of the first life-table\n"
        "  class, `age_exposure_table_men[1]` the line of age 0, `kill_dist.mean[2]` the kill of\n"
        "  drug 2, `tas_year[2]` the year of the second `tas` line. Without a number the name\n"
        "  stands for every entry. Where one line gives the value of every entry (the regular\n"
        "  surveys of line 7, the regular rounds of lines 13), the name takes no number.\n";
    // The page ends with a single line end, as the last literal carries it. A caller that writes
    // it to a file adds none, or the file would no longer equal this text.
    return page;
}

}  // namespace kes
