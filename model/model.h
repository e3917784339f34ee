#pragma once
// All state of one simulation run, held in one place: the three input files
// as read (and derived), the random stream, the clocks and month flags, the
// population, the working tables and the output files.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "format/kof_format.h"
#include "input/run_input.h"
#include "model/exam_input.h"
#include "model/population.h"
#include "model/programme_state.h"
#include "model/run_progress.h"
#include "model/simd_target.h"
#include "numerics/continuous.h"
#include "numerics/random.h"
#include "numerics/widths.h"
#include "system/staged_output.h"

namespace kes {

// The clock: a month is four ticks; ages, worm times and births are in ticks.
constexpr int kTicksPerMonth = 4;
constexpr int kMonthsPerYear = 12;
constexpr int kTicksPerYear = kTicksPerMonth * kMonthsPerYear;  // 48
// One month as a fraction of a year, where the monthly arrival loops of
// births (in double) and worms (in float: the same value rounded) end. The
// literal 0.083333333, not 1/12: the runs' bytes rest on it.
constexpr double kOneMonthInYears = 0.083333333;

// Ticks as years, in double.
constexpr double ticks_in_years(int ticks) { return ticks / static_cast<double>(kTicksPerYear); }

constexpr int kWarmupMonths = 120;

struct Clock {
    int month = 0;
    int now = 0;  // ticks, kTicksPerMonth * month
};

struct MonthFlags {
    int examine_now = 0;
    int write_survey_record = 0;
    int first_survey = 0;
    int last_survey = 0;
    int vector_control_now = 0;
    int treat_now = 0;
};

// Positions of the event calendar, kept from month to month.
struct Calendar {
    int surveys_done = 0;
    int vc_index = 0;
    int round_index = 0;
};

// Immunity values of the living women per life-table class, from which
// newborns inherit.
struct ImmunityPool {
    std::vector<float> class_cum;            // n_lt_classes + 1, the first N used
    std::vector<std::vector<float>> values;  // per class
    std::vector<int> capacity;               // per class
    std::vector<int> fill;                   // per class
};

// Survey tables: per sex (men, women, total), cells 0..n-1 age classes and
// cell n all ages. mf_count_freq is (n + 1) rows of m per sex.
struct SurveyTables {
    std::array<std::vector<float>, 3> foi_worms, foi_larvae;
    std::array<std::vector<std::int32_t>, 3> examined, with_worms, mf_positive, lymphoedema_and_mf,
        hydrocele_and_mf, lymphoedema, hydrocele;
    std::array<std::vector<float>, 3> mf_count_sum, worm_sum, log_mf_sum;
    std::array<std::vector<std::int32_t>, 3> mf_count_freq;
};

// An output file of the run: written under a temporary name beside its own,
// which it takes only when the run is complete (end_run). A run that saves
// its state keeps a copy of what the file holds so far (keep_copy, set
// before the file is created), which the saved state carries. A run that
// writes no file (`unwritten`, set before set-up: a calibration's particles,
// whose surveys are read as they are held) creates nothing and writes
// nothing, but what keep_copy keeps.
struct OutputFile : StagedOutput {
    bool keep_copy = false;
    bool unwritten = false;
    std::string copy;
};

struct Model;

// Told of every person a survey counts, as the examination counts it (its
// age, sex and worms, and whether its smear showed mf), in the month of the
// survey: a calibration reads the groups of its data so. It draws nothing
// and changes nothing of the run.
class ExaminationObserver {
public:
    virtual void examined(const Model& model, const ExamInput& in, bool mf_positive) = 0;

protected:
    ~ExaminationObserver() = default;
};

// The run's own state of the draws from each record of its parameters and
// drugs (numerics/continuous.h): Cheng's constants of a gamma record, the
// memo of a Weibull record's variates. Started at set-up from the prepared
// records (start_samplers); nothing of it is shared with another run.
struct DrugSamplers {
    SamplerState kill;
    SamplerState fecundity;
    SamplerState mf_kill;
};
struct Samplers {
    // A new worm's.
    SamplerState prepatent;
    SamplerState worm_lifespan;
    SamplerState mf_production;
    // A new person's.
    std::array<SamplerState, 2> exposure;  // by sex
    SamplerState larval_immune_factor;
    SamplerState worm_immune_factor;
    SamplerState hydrocele_threshold;
    SamplerState lymphoedema_threshold;
    SamplerState larval_immunity_halflife;
    SamplerState worm_immunity_halflife;
    // A treated person's, by drug (the drug table's order).
    std::vector<DrugSamplers> drugs;
};

// The population at the last Januaries, which the run watches for a growth
// that no community has (watch_growth, model/demography.h). Plain counts:
// it draws nothing and writes nothing, so it changes no run's bytes.
struct GrowthWatch {
    static constexpr std::size_t kYears = 5;
    // Oldest first: persons, worms and the bytes the population holds, at
    // the Januaries of the last kYears + 1 years.
    std::array<std::size_t, kYears + 1> persons{}, worms{}, bytes{};
    std::size_t seen = 0;           // Januaries seen, up to kYears + 1
    std::size_t first_persons = 0;  // at the first January seen
};

// A future of the run's own: at the end of the work of month
// `absolute_month` (12 * year + month - 1), the run's random stream starts
// afresh from `seed`, and the programme's surveys key their streams on it
// from then on. Runs that share their history up to that month (a
// projection's draws of one particle) each go on with a future of their own.
struct FutureSeed {
    int absolute_month = -1;  // -1: the stream goes on unbroken
    int seed = 0;             // not 0
    bool operator==(const FutureSeed&) const = default;
};

struct Model : RunInput {
    Random random;
    Clock clock;
    MonthFlags flags;
    Calendar calendar;

    GrowthWatch growth;

    std::array<std::vector<float>, 2> exposure_by_tick_age;
    // For the passes that read several persons at once (model/person_kernel.h),
    // the same exposures as one array below the age limit of the host update
    // (age_ticks_limit): the men's ticks of age, then the women's; and the
    // women's fertility by tick of age (that of its year).
    std::vector<float> exposure_by_sex_and_tick;
    std::vector<float> fertility_by_tick;
    // The life-table class of every completed year of age, 0 .. the last
    // life-table bound (lt_class_of of each).
    std::vector<int> lt_class_by_year;
    // Newborns inherit worm (larval) immunity from the women's pools: the
    // inheritance switch as read, with that immunity modelled and some
    // fertility in the life table. Decided at set-up.
    bool inherit_worm_immunity = false;
    bool inherit_larval_immunity = false;
    ImmunityPool worm_immunity_pool;
    ImmunityPool larval_immunity_pool;
    Population population;
    SurveyTables tables;
    Samplers samplers;
    // How the persons' months are made (model/person_kernel.h): set before
    // set-up, or chosen there (KES_SIMD_TARGET, else the widest the
    // processor runs). Every choice gives the same bytes.
    std::optional<SimdTarget> simd;

    float infectivity = 0.0f;
    float birth_rate = 0.0f;
    float inoculation_rate = 0.0f;

    // The seed of the run's stream, from which the programme's surveys key
    // their own streams, and where the programme stands.
    int seed = 0;
    // Where the stream starts afresh from a seed of its own (model/run.h).
    FutureSeed future;
    ProgrammeState programme;

    // Null, or where the run says how far it has come (once a month).
    RunProgress* progress = nullptr;

    // Null, or told of every person the surveys count; not part of the
    // run's state.
    ExaminationObserver* examination_observer = nullptr;

    std::string base_name;
    // The scenario column of the side files: the run-control file's name up
    // to its first '.', so that the draws of an ensemble, whose outputs are
    // named draw_<i>, carry their scenario as a single run of it does. Empty:
    // taken from base_name.
    std::string scenario;
    OutputFile crude_file;   // .kof
    OutputFile detail_file;  // .dko
    // The programme's side files: antigen counts, pre-TAS and TAS, rounds.
    OutputFile antigen_file;  // .ag.csv
    OutputFile tas_file;      // .tas.csv
    OutputFile rounds_file;   // .mda.csv
    std::vector<unsigned char> write_buffer;
    std::string detail_row;
    SurveyRecord record_buffer;

    Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
};

}  // namespace kes
