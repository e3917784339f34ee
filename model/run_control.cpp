// The run-control file: surveys, detailed output, vector control, treatment
// rounds, time span, initial population and survey classes; and read_input,
// which reads it together with the two files that it names.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/fatal.h"
#include "common/kof_format.h"
#include "model/input.h"
#include "model/input_files.h"
#include "numerics/discrete.h"

namespace kes {

namespace {

// Month number of year y, month m (1..12): 12y + m - 1. Sums of months wrap
// as 32-bit values rather than overflow.
int month_number(int year, int month) {
    // March 2000 gives 12 * 2000 + 3 - 1 = 24002. The month is not held to 1..12 here: month 13 of
    // 2000 gives 24012, the same number as January 2001.
    return static_cast<int>(12 * std::int64_t{year} + month - 1);
}

int add_months(int a, int b) { return static_cast<int>(std::int64_t{a} + b); }
int subtract_months(int a, int b) { return static_cast<int>(std::int64_t{a} - b); }

void check_count(const InputFile& file, int count, const char* what) {
    // Zero passes. A negative count must stop here, because callers convert it to std::size_t for
    // resize, where it would become a huge size.
    if (count < 0) fail_at(file, format_message("number of %s %d is negative", what, count));
}

void check_drug(const InputFile& file, const RunControl& run, const DrugTable& drugs, int drug,
                const std::string& of_round) {
    // Drug numbers count from 1, and the callers index drug_slot with drug - 1, so this check has
    // to come before that access. A drug field missing from the line stays 0 and is refused here
    // too.
    if (drug < 1 || drug > drugs.n_drugs) {
        fail_at(file, format_message("drug %d of %s outside 1..%d of %s", drug, of_round.c_str(),
                                     drugs.n_drugs, run.drug_file.c_str()));
    }
}

void read_smear_count(InputFile& file, std::string& line, RunControl& run) {
    require_data_line(file, line, "the smear-count distribution");
    int type = 0;
    float param1 = 0.0f, param2 = 0.0f;
    // Fields missing from the line keep the zeros set above, because sscanf leaves unmatched
    // arguments untouched. The other readers in this file rely on the same behaviour for their
    // defaults.
    std::sscanf(line.c_str(), "%d %f %f", &type, &param1, &param2);
    // Starts from a fresh distribution so that nothing but the type and the two parameters read
    // here is carried over.
    run.smear_count_dist = DiscreteDistribution{};
    run.smear_count_dist.type = type;
    run.smear_count_dist.param1 = param1;
    run.smear_count_dist.param2 = param2;
    if (!discrete_type_available(type)) {
        fail_at(file, format_message("discrete distribution %d not (yet) available", type));
    }
    // Type 10 is refused by itself because it needs a table, which three numbers on one line
    // cannot supply.
    if (type == 10) {
        fail_at(file,
                "discrete distribution 10 (a table) cannot be given here: this file has no table "
                "block");
    }
}

void read_surveys(InputFile& file, std::string& line, RunControl& run) {
    require_data_line(file, line, "the number of surveys, the cohort mode and the detail switch");
    int n = 0, cohort_mode = 0, detailed_output_on = 0;
    std::sscanf(line.c_str(), "%d %d %d", &n, &cohort_mode, &detailed_output_on);
    // Has to precede the resize below, which takes n as an unsigned size.
    check_count(file, n, "surveys");
    run.n_surveys = n;
    run.cohort_mode = cohort_mode;
    run.detailed_output_on = detailed_output_on;

    // Nonzero means one line with a start date and an interval; zero means one date line for each
    // survey.
    const int regular = read_int_line(file, line, "the survey schedule");
    run.survey_month.clear();
    if (regular != 0) {
        // Present even when there are no surveys.
        require_data_line(file, line, "the date and interval of the surveys");
        int year = 0, month = 0, interval = 0;
        std::sscanf(line.c_str(), "%d %d %d", &year, &month, &interval);
        run.survey_month.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < run.survey_month.size(); ++i) {
            // Each date is built from the one before it: a start of January 2000, an interval of 6
            // and three surveys give 24000, 24006 and 24012. These are calendar months until
            // read_run_control shifts them.
            run.survey_month[i] =
                i == 0 ? month_number(year, month) : add_months(run.survey_month[i - 1], interval);
        }
    } else {
        for (int i = 1; i <= n; ++i) {
            require_data_line(file, line, numbered("the date of survey", i));
            int year = 0, month = 0;
            std::sscanf(line.c_str(), "%d %d", &year, &month);
            run.survey_month.push_back(month_number(year, month));
        }
    }

    require_data_line(file, line, "the detailed-output columns");
    int mf = 0, chr = 0, rw = 0, rl = 0, fw = 0, mw = 0;
    std::sscanf(line.c_str(), "%d %d %d %d %d %d", &mf, &chr, &rw, &rl, &fw, &mw);
    run.dko_mf = mf;
    run.dko_chr = chr;
    run.dko_rw = rw;
    run.dko_rl = rl;
    run.dko_fw = fw;
    run.dko_mw = mw;
}

void read_vector_control(InputFile& file, std::string& line, RunControl& run) {
    const int n = read_int_line(file, line, "the number of vector-control periods");
    check_count(file, n, "vector-control periods");
    run.n_vc_periods = n;
    // The three vectors run in parallel, one entry for each period, and are filled by appending,
    // so they must be emptied together.
    run.vc_start.clear();
    run.vc_end.clear();
    run.vc_factor.clear();
    for (int i = 1; i <= n; ++i) {
        require_data_line(file, line, numbered("vector-control period", i));
        int start_year = 0, start_month = 0, end_year = 0, end_month = 0;
        float percentage = 0.0f;  // none given: nothing is reduced
        std::sscanf(line.c_str(), "%d %d %d %d %f", &start_year, &start_month, &end_year,
                    &end_month, &percentage);
        run.vc_start.push_back(month_number(start_year, start_month));
        run.vc_end.push_back(month_number(end_year, end_month));
        // Stores the share that remains, not the reduction: 80 percent gives (100 - 80) * 0.01 =
        // 0.2, and a line without a percentage gives 1. The sum is done in double and then
        // narrowed to float.
        run.vc_factor.push_back(static_cast<float>((100.0 - percentage) * 0.01));
    }
}

void read_rounds(InputFile& file, std::string& line, RunControl& run, DrugTable& drugs) {
    require_data_line(file, line, "the number of rounds and the compliance mode");
    int n = 0, compliance_mode = 0;
    std::sscanf(line.c_str(), "%d %d", &n, &compliance_mode);
    check_count(file, n, "rounds");
    run.n_rounds = n;
    run.compliance_mode = compliance_mode;
    // Cleared before the early return below, so a run without rounds ends with empty lists and no
    // used drugs.
    run.round_month.clear();
    run.round_coverage.clear();
    run.round_drug.clear();
    run.round_selective.clear();
    run.n_drugs_used = 0;
    // With no rounds the file goes straight on to the next block. This differs from the surveys,
    // whose schedule switch is read even when their number is 0; reading one more line here would
    // shift all that follows.
    if (n == 0) return;

    const int regular = read_int_line(file, line, "the round schedule");
    if (regular != 0) {
        // One coverage, drug and selection for all rounds.
        require_data_line(file, line, "the coverage, drug and selection of the rounds");
        float coverage = 0.0f;
        int drug = 0, selective = 0;
        std::sscanf(line.c_str(), "%f %d %d", &coverage, &drug, &selective);
        // Checked before the drug number is used as an index into drug_slot below.
        check_drug(file, run, drugs, drug, "the rounds");
        require_data_line(file, line, "the date and interval of the rounds");
        int year = 0, month = 0, interval = 0;
        std::sscanf(line.c_str(), "%d %d %d", &year, &month, &interval);
        const auto size = static_cast<std::size_t>(n);
        run.round_month.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            run.round_month[i] =
                i == 0 ? month_number(year, month) : add_months(run.round_month[i - 1], interval);
        }
        // The single values are repeated for every round, so both schedules leave the same four
        // parallel vectors and later code need not know which one was used.
        run.round_coverage.assign(size, coverage);
        run.round_drug.assign(size, drug);
        run.round_selective.assign(size, selective);
        run.n_drugs_used = 1;
        // A nonzero slot marks the drug as used. The ranking at the end of this function turns the
        // marks into places when drug memory is kept.
        drugs.drug_slot[static_cast<std::size_t>(drug - 1)] = 1;
    } else {
        for (int i = 1; i <= n; ++i) {
            require_data_line(file, line, numbered("round", i));
            int year = 0, month = 0, drug = 0, selective = 0;
            float coverage = 0.0f;
            std::sscanf(line.c_str(), "%d %d %f %d %d", &year, &month, &coverage, &drug,
                        &selective);
            check_drug(file, run, drugs, drug, numbered("round", i));
            run.round_month.push_back(month_number(year, month));
            run.round_coverage.push_back(coverage);
            run.round_drug.push_back(drug);
            run.round_selective.push_back(selective);
            int& slot = drugs.drug_slot[static_cast<std::size_t>(drug - 1)];
            // Counts each drug once however many rounds give it: rounds with drugs 3, 1 and 3
            // leave n_drugs_used at 2.
            if (slot == 0) {
                slot = 1;
                ++run.n_drugs_used;
            }
        }
    }

    // With drug memory a used drug's slot is its rank among the used drugs in
    // drug-file order: its place in every person's memory.
    if (drugs.keep_drug_memory != 0) {
        // Marks of 1, 0, 1 become slots 1, 0, 2, whatever order the rounds used the drugs in.
        // Unused drugs stay at 0. Without drug memory the marks stay as they are, so every used
        // drug has slot 1.
        int rank = 0;
        for (int& slot : drugs.drug_slot) {
            if (slot != 0) slot = ++rank;
        }
    }
}

// The shares need not add up to 1: they are normalised in place (total over
// the men's classes, then the women's, in float) and rounded to counts.
void form_initial_population(const InputFile& file, RunControl& run, Parameters& params) {
    // One total covers both sexes, so the shares also fix the ratio of men to women. Normalising
    // each sex by itself would lose that ratio.
    float total = 0.0f;
    for (const int sex : {kMen, kWomen}) {
        for (const float share : params.initial_share[sex]) total += share;
    }
    // Has to be ruled out before the division below.
    if (total == 0.0f) {
        fail_at(file, "the initial shares of " + run.parameter_file +
                          " add up to 0: no initial population can be formed");
    }
    for (const int sex : {kMen, kWomen}) {
        std::vector<float>& shares = params.initial_share[sex];
        std::vector<int>& counts = run.initial_count[sex];
        counts.assign(shares.size(), 0);
        for (std::size_t i = 0; i < shares.size(); ++i) {
            shares[i] = static_cast<float>(static_cast<double>(shares[i]) / total);
            // Adding 0.5 and truncating rounds a positive value to the nearest whole number,
            // halves upwards. Each class is rounded by itself, so the counts may miss
            // initial_size: shares 1 and 1 for men and 2 for women with size 10 give 2.5, 2.5 and
            // 5, hence 3, 3 and 5, which is 11 persons.
            const double count =
                std::trunc(run.initial_size * static_cast<double>(shares[i]) + 0.5);
            // Written as a negated range test so that a NaN, for which every comparison is false,
            // is refused as well. Converting a value outside the range to int would be undefined
            // behaviour.
            if (!(count >= -2147483648.0 && count < 2147483648.0)) {
                fail_at(file, format_message("initial count %g of %s in life-table class %d is "
                                             "out of range",
                                             count, sex == kMen ? "men" : "women",
                                             static_cast<int>(i) + 1));
            }
            counts[i] = static_cast<int>(count);
        }
    }
}

void read_mf_classes(InputFile& file, std::string& line, RunControl& run) {
    const int n = read_int_line(file, line, "the number of mf-count classes");
    if (n < 1) {
        fail_at(
            file,
            format_message(
                "%d mf-count classes: at least one is needed, class 0 holds the zero counts", n));
    }
    run.n_mf_classes = n;
    run.mf_class_bound.clear();
    for (int i = 1; i <= n; ++i) {
        // Bounds of 1, 10 and 50 put a count of 9 in the class that starts at 1 and a count of 10
        // in the class that starts at 10.
        const int bound =
            read_int_line(file, line, numbered("the lower bound of mf-count class", i));
        // A positive count falls in the last class whose bound is not above it.
        if (i == 1 && bound > 1) {
            fail_at(file, format_message(
                              "first mf-count class bound %d above 1: small positive counts would "
                              "have no class",
                              bound));
        }
        // Equal bounds are refused too, since the earlier of two equal classes could never receive
        // a count.
        if (i > 1 && bound <= run.mf_class_bound.back()) {
            fail_at(file, format_message("mf-count class bound %d does not ascend from %d", bound,
                                         run.mf_class_bound.back()));
        }
        run.mf_class_bound.push_back(bound);
    }
    // Added after the n bounds, so the vector holds n_mf_classes + 1 entries; its size is not the
    // number of classes.
    run.mf_class_bound.push_back(kClassSentinel);
}

void read_age_classes(InputFile& file, std::string& line, RunControl& run) {
    const int n = read_int_line(file, line, "the number of age classes");
    // No age classes at all is accepted, unlike the mf-count classes, which need at least one.
    check_count(file, n, "age classes");
    run.n_age_classes = n;
    run.age_class_bound.clear();
    run.std_weight.clear();
    for (int i = 1; i <= n; ++i) {
        require_data_line(file, line, numbered("age class", i));
        int bound = 0, weight = 0;
        const int found = std::sscanf(line.c_str(), "%d %d", &bound, &weight);
        run.age_class_bound.push_back(bound);
        // The number of fields found tells a missing weight, which becomes 100, from a weight
        // written as 0, which is kept.
        run.std_weight.push_back(found < 2 ? 100 : weight);
    }
    // As with the mf-count bounds, the list is one entry longer than the number of classes, while
    // std_weight has exactly n_age_classes entries.
    run.age_class_bound.push_back(kClassSentinel);
}

}  // namespace

// The order of the calls is the order of the blocks in the file: each reader takes its lines from
// the same InputFile, so moving one makes it parse another block's lines. params and drugs must be
// filled beforehand, because the initial shares are normalised here and the rounds are checked
// against the drug table.
void read_run_control(InputFile& file, RunControl& run, Parameters& params, DrugTable& drugs) {
    std::string line;
    read_smear_count(file, line, run);
    run.blood_volume = read_float_line(file, line, "the blood volume");
    read_surveys(file, line, run);
    read_vector_control(file, line, run);
    read_rounds(file, line, run, drugs);

    const int start_year = read_int_line(file, line, "the start year");
    run.start_month = static_cast<int>(12 * std::int64_t{start_year});
    // Only the first survey is compared, before any shift.
    if (run.n_surveys > 0 && run.survey_month[0] <= run.start_month) {
        // A survey in January of the start year is refused as well, since the comparison includes
        // equality.
        throw Fatal("\nstarting time simulation must be before first survey\n");
    }
    const int end_year = read_int_line(file, line, "the end year");
    // The distance from January of the start year to January of the end year: 1990 to 2000 gives
    // 24000 - 23880 = 120.
    run.n_months = subtract_months(static_cast<int>(12 * std::int64_t{end_year}), run.start_month);

    run.initial_size = read_int_line(file, line, "the initial population size");
    // Needs initial_size from the line just read, and overwrites the shares in params with their
    // normalised values.
    form_initial_population(file, run, params);
    read_mf_classes(file, line, run);
    read_age_classes(file, line, run);

    // From here on month 0 is January of the start year.
    for (auto* months : {&run.survey_month, &run.vc_start, &run.vc_end, &run.round_month}) {
        // With a start in 1990 (23880), March 1992 changes from 23906 to 26. The shift must happen
        // once and after the survey check above, which compares calendar months. start_month
        // itself stays a calendar month.
        for (int& m : *months) m = subtract_months(m, run.start_month);
    }
}

void read_input(Model& model, const std::string& path) {
    // All three parts are reset first, so a model used before brings nothing from its earlier
    // input into this one.
    model.run = RunControl{};
    model.params = Parameters{};
    model.drugs = DrugTable{};
    std::string line;
    InputFile control(path);
    require_data_line(control, line, "the parameter file name");
    model.run.parameter_file = line;
    // Held in an optional so that reset() can destroy each file object as soon as its contents are
    // parsed, while the run-control file stays in use to the end.
    std::optional<InputFile> parameters;
    parameters.emplace(model.run.parameter_file);
    require_data_line(control, line, "the drug file name");
    model.run.drug_file = line;
    std::optional<InputFile> drugs;
    drugs.emplace(model.run.drug_file);

    // Both named files are parsed before the rest of the run-control file, because
    // read_run_control needs the initial shares and the drug table that they fill.
    read_parameter_file(*parameters, model.params);
    parameters.reset();
    read_drug_file(*drugs, model.drugs);
    drugs.reset();
    read_run_control(control, model.run, model.params, model.drugs);
}

}  // namespace kes
