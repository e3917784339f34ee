#pragma once
// The one table of every value that the input files hold: its name, the file
// and data line where it stands, its type, unit, domain and meaning. The
// readers check each value they read against its entry and name it in their
// messages by its label; docs/input-reference.md is written from the same
// table (input_reference(), kept equal to the file by a test), so that the
// checks, the messages and the manual cannot drift apart.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace kes {

enum class Field : std::uint8_t {
    // The run-control file.
    parameter_file,
    drug_file,
    smear_type,
    smear_param1,
    smear_param2,
    blood_volume,
    n_surveys,
    cohort_mode,
    detailed_output_on,
    survey_schedule,
    survey_year,
    survey_month,
    survey_interval,
    dko_mf,
    dko_chr,
    dko_rw,
    dko_rl,
    dko_fw,
    dko_mw,
    n_vc_periods,
    vc_start_year,
    vc_start_month,
    vc_end_year,
    vc_end_month,
    vc_percentage,
    n_rounds,
    compliance_mode,
    round_schedule,
    round_coverage,
    round_drug,
    round_selective,
    round_year,
    round_month,
    round_interval,
    start_year,
    end_year,
    initial_size,
    n_mf_classes,
    mf_class_bound,
    n_age_classes,
    age_class_bound,
    std_weight,
    // The programme settings: named lines after the age classes.
    treat_ages_min,
    treat_ages_max,
    round_ages_round,
    round_ages_min,
    round_ages_max,
    antigen_sensitivity,
    antigen_specificity,
    antigen_at_surveys,
    antigen_survey_year,
    antigen_survey_month,
    antigen_ages_min,
    antigen_ages_max,
    tas_year,
    tas_month,
    tas_ages_min,
    tas_ages_max,
    tas_sample,
    tas_cutoff,
    tas_threshold,
    tas_design_threshold,
    tas_design_effect,
    stop_rounds,
    stop_coverage,
    stop_retry_rounds,
    pretas_test,
    pretas_threshold,
    pretas_ages_min,
    pretas_ages_max,
    pretas_sample,
    tas_delay,
    tas2_after,
    tas3_after,
    restart_rounds,
    // The parameter file.
    n_lt_classes,
    lt_age,
    lt_cum_death,
    fertility,
    initial_share_men,
    initial_share_women,
    warmup_infection_rate,
    exposure_by_function,
    age_exposure_fn_men,
    age_exposure_fn_women,
    age_exposure_men,
    age_exposure_women,
    exposure_dist_men,
    exposure_dist_women,
    establishment_ratio,
    worm_lifespan_dist,
    prepatent_dist,
    mating_required,
    mf_production_scale,
    mf_production_dist,
    mf_survival,
    larval_immunity_on,
    larval_immunity_halflife_dist,
    larval_immunity_fn,
    larval_immune_factor_dist,
    inherit_larval_immunity,
    worm_immunity_on,
    worm_immunity_halflife_dist,
    worm_immunity_fn,
    worm_immune_factor_dist,
    inherit_worm_immunity,
    hydrocele_threshold_dist,
    lymphoedema_threshold_dist,
    biting_rate,
    vector_uptake_fn,
    transmission_factor,
    // The drug file.
    n_drugs,
    keep_drug_memory,
    drug_name,
    kill_p_full,
    kill_p_none,
    kill_dist,
    kill_males,
    fecundity_p_full,
    fecundity_p_none,
    fecundity_dist,
    mf_kill_p_full,
    mf_kill_p_none,
    mf_kill_dist,
    sterile_months,
    sterile_drug,
    // The values of every distribution line and its table block.
    dist_offset,
    dist_lower,
    dist_upper,
    dist_type,
    dist_mean,
    dist_param1,
    dist_param2,
    dist_param3,
    dist_param4,
    table_rows,
    table_value,
    table_probability,
    // The values of every response-function line.
    fn_type,
    fn_param1,
    fn_param2,
    fn_param3,
    fn_param4,
    // The seed file.
    seed,
};

constexpr std::size_t kFieldCount = static_cast<std::size_t>(Field::seed) + 1;

// Where a field stands.
enum class FieldPlace : std::uint8_t {
    run_control,   // the run-control file (.kif)
    programme,     // the named lines after the age classes of the run-control file
    parameters,    // the parameter file
    drugs,         // the drug file
    distribution,  // every distribution line (and its table block) of any file
    function,      // every response-function line of the parameter file
    seed_file,     // kes_seed.dat
};

enum class FieldType : std::uint8_t {
    whole,         // a whole number, decimal ("%d")
    real,          // a real number ("%f"), finite, held as a 32-bit float
    text,          // the whole line (a file name, a drug name)
    distribution,  // a distribution line (its values: FieldPlace::distribution)
    function,      // a response-function line (its values: FieldPlace::function)
};

// The values a field may take.
struct Domain {
    enum class Kind : std::uint8_t { any, range, codes };
    Kind kind = Kind::any;
    double min = -std::numeric_limits<double>::infinity();
    double max = std::numeric_limits<double>::infinity();
    bool min_open = false;  // min itself is outside
    bool max_open = false;
    std::uint32_t codes = 0;  // Kind::codes: bit i set when code i belongs
    // A value outside is only warned about: it still has a meaning, given by
    // `otherwise` ("any other value counts as 1").
    bool warn_only = false;
    const char* otherwise = "";
    // The reader checks this domain itself, with a message of its own (the
    // distribution and function types, whose messages are the program's own).
    bool own_message = false;

    bool contains(double value) const;
};

// When a field's value acts in a run. A run that goes on from a saved state
// must agree with the run that saved it in every field that can have acted
// by the branch point (state/branch_point.cpp compares them by this mark).
enum class Acts : std::uint8_t {
    from_start,     // from set-up on: the population, its biology, the start
    at_surveys,     // at every examination, and whenever the programme observes
    with_drugs,     // when a round is held (the drug file: of each drug a round gives)
    in_programme,   // when the programme acts or observes
    in_calendar,    // through the calendar: its events are compared month by month
    in_its_line,    // a value of a distribution or function line: its line's field
    only_later,     // only after the branch point (no field today)
    not_a_setting,  // where values come from (file names, the number of drugs: those a
                    // round gives are compared), or taken from the state (the seed)
};

// Values inside the domain that are implausible for the field's unit, the
// likely slips of someone who wrote it in another unit (0.5 for 50 %, a
// lifespan in months): from `low` to `high` (an open end leaves its value
// out), warned of with their likely meaning; the run goes on with the value
// as written. For a distribution field the values are those of its mean.
struct Slip {
    double low = 0.0;
    double high = -1.0;  // below low: no slip
    bool low_open = false;
    bool high_open = false;
    const char* meaning = "";  // "the field is in per cent: 50 for 50 %"

    bool contains(double value) const {
        return (low_open ? value > low : value >= low) &&
               (high_open ? value < high : value <= high);
    }
    bool any() const { return high >= low; }
};

struct FieldEntry {
    Field field;
    Acts acts;
    const char* name;   // as in the code and the reference page
    FieldPlace place;   // the file, or the kind of line
    const char* line;   // the data line(s) in that file, as the reference gives them
    const char* label;  // how messages name it ("initial population size")
    FieldType type;
    const char* unit;  // "" when it has none
    Domain domain;
    const char* rule;     // what the reader checks beyond the domain; "" when nothing
    const char* hint;     // added to a message about a value outside the domain; "" or text
    const char* meaning;  // for the reference page
    Slip slip{};          // implausible values that are warned of
};

// The entry of `field`.
const FieldEntry& field_entry(Field field);

// All entries, in the order of Field.
std::span<const FieldEntry> field_table();

// For a field of a programme setting: the setting's form, its line without
// the backticks ("treat_ages MIN [MAX]"), and its name, the first word.
std::string_view setting_usage(Field field);
std::string_view setting_name(Field field);

// The domain in words: "0 to 1", "above 0", "0, 1, 2 or 3", "any".
std::string domain_text(const FieldEntry& entry);

// Why `value` is outside the domain: "is negative", "is not above 0",
// "is outside 1 to 12", "is not one of 0, 1, 2, 3".
std::string outside_domain(const FieldEntry& entry, double value);

// The warning of a value that the entry's slip holds: "<said>: <meaning>",
// `said` naming the value as written ("establishment ratio 0.3"); "" when
// the value is plausible.
std::string slip_warning(const FieldEntry& entry, double value, const std::string& said);

// Upper bounds that no real study exceeds; larger values would be slips, or
// would make the program allocate or count beyond what it can.
constexpr int kMaxYear = 9999;
// Ages are what the program can hold, not what is usual: an age bound of 200
// for "all ages" or an open last life-table class is sound.
// - Ages of the life table are held as 32-bit reals: up to 2^22 years they
//   are exact to half a year, so that a person's age in whole years stays
//   within the table of fertility by year (and 48 ticks a year of it within
//   the 32-bit tick clock).
constexpr int kMaxLifeTableAge = 1 << 22;  // years
// - Age bounds of the survey classes and the programme are compared with ages
//   in whole years; they lie below the end mark 2147483647 of the bounds.
constexpr int kMaxAgeBound = 2147483646;  // years
// - Each life-table class holds about 1 kB of tables and immunity pools from
//   the start.
constexpr int kMaxLifeTableClasses = 10000;
constexpr int kMaxScheduleCount = 100000;  // surveys, rounds, vector-control periods
constexpr int kMaxInterval = 1200;         // months
constexpr int kMaxPopulation = 10000000;
constexpr int kMaxMfClasses = 1000;
constexpr int kMaxAgeClasses = 1000;
constexpr int kMaxDrugs = 1000;
constexpr int kMaxTableRows = 1000000;
constexpr int kMaxMfClassBound = 2147483646;  // below the class sentinel

// The reference page docs/input-reference.md, in Markdown.
std::string input_reference();

}  // namespace kes
