// The parameter file: life table, exposure, worm life cycle, immunity,
// disease thresholds and transmission, one value group per data line.
#include <cstddef>
#include <cstdio>
#include <string>

#include "model/input_files.h"
#include "numerics/continuous.h"
#include "numerics/response.h"

namespace kes {

// Reads one distribution from the next data line, and for type 10 its table from the lines after
// it. `form` says which columns the line has. `table_block` says whether table rows may follow at
// this place in the file. `line` is the caller's buffer and is overwritten by every line read
// here.
void read_continuous(InputFile& file, std::string& line, ContinuousDistribution& dist,
                     DistributionForm form, bool table_block, std::string_view what) {
    require_data_line(file, line, what);
    // Values missing at the end of the line are 0.
    float offset = 0.0f, lower = 0.0f, upper = 0.0f, mean = 0.0f;
    // sscanf stores values from the left and stops at the first one it cannot convert, so these
    // zeros stand for everything from there on.
    float param1 = 0.0f, param2 = 0.0f, param3 = 0.0f, param4 = 0.0f;
    int type = 0;
    switch (form) {
    case DistributionForm::full:
        std::sscanf(line.c_str(), "%f %f %f %d %f %f %f %f %f", &offset, &lower, &upper, &type,
                    &mean, &param1, &param2, &param3, &param4);
        break;
    // No mean column here, so the fifth number is param1. The line "0 0 10 3 2" gives type 3, mean
    // 1 and param1 2; under the full form the same line would give mean 2 and param1 0.
    case DistributionForm::unit_mean:
        std::sscanf(line.c_str(), "%f %f %f %d %f %f %f %f", &offset, &lower, &upper, &type,
                    &param1, &param2, &param3, &param4);
        mean = 1.0f;  // whatever the type
        break;
    // Has a mean but only two parameters; param3 and param4 stay 0.
    case DistributionForm::brief:
        std::sscanf(line.c_str(), "%f %f %f %d %f %f %f", &offset, &lower, &upper, &type, &mean,
                    &param1, &param2);
        break;
    }
    // Starting from a fresh object drops the rows of any table `dist` held before, since the rows
    // below are appended.
    dist = ContinuousDistribution{};
    dist.offset = offset;
    dist.lower = lower;
    dist.upper = upper;
    dist.type = type;
    dist.mean = mean;
    dist.param1 = param1;
    dist.param2 = param2;
    dist.param3 = param3;
    dist.param4 = param4;

    // Checked for every distribution in the file, also one whose feature is switched off: unlike
    // read_response, this function is not told whether the run uses it.
    if (!continuous_type_available(type)) {
        fail_at(file, format_message("continuous distribution %d not (yet) available", type));
    }
    // The rejection loop of a bounded type would never end.
    if (continuous_type_bounded(type) && lower > upper) {
        fail_at(file, format_message("lower bound %g above upper bound %g: no draw can meet them",
                                     static_cast<double>(lower), static_cast<double>(upper)));
    }
    // Only type 10 takes more than one data line. Returning here leaves the next line for the next
    // value group.
    if (type != 10) return;
    if (!table_block) {
        fail_at(file,
                "continuous distribution 10 (a table) cannot be given here: no table block can "
                "follow this line");
    }

    const std::string rows_what = "the number of table rows of " + std::string(what);
    require_data_line(file, line, rows_what);
    int n_rows = 0;
    std::sscanf(line.c_str(), "%d", &n_rows);
    // n_rows is still 0 when the line holds no number, so that case ends here too. The test must
    // come before the casts below, where a negative count would become a huge size.
    if (n_rows < 1) {
        fail_at(file, format_message("%d table rows: a table needs at least 1 row", n_rows));
    }
    dist.n_rows = n_rows;
    dist.values.reserve(static_cast<std::size_t>(n_rows));
    dist.cum_probs.reserve(static_cast<std::size_t>(n_rows));
    const std::string row_what = " of " + std::string(what);
    for (int i = 0; i < n_rows; ++i) {
        require_data_line(file, line, numbered("table row", i + 1) + row_what);
        float value = 0.0f, probability = 0.0f;
        std::sscanf(line.c_str(), "%f %f", &value, &probability);
        // Both vectors grow by one per row, so a value and its cumulative probability share an
        // index, in file order.
        dist.values.push_back(value);
        dist.cum_probs.push_back(probability);
    }
}

namespace {

// "%d %f %f %f %f": type, param1 .. param4. Only a function that the run
// uses must have a type that exists.
void read_response(InputFile& file, std::string& line, ResponseFunction& fn, bool in_use,
                   std::string_view what) {
    // The line is consumed whether or not the function is in use; otherwise every later group
    // would be read one line too early.
    require_data_line(file, line, what);
    int type = 0;
    float param1 = 0.0f, param2 = 0.0f, param3 = 0.0f, param4 = 0.0f;
    std::sscanf(line.c_str(), "%d %f %f %f %f", &type, &param1, &param2, &param3, &param4);
    fn = ResponseFunction{};
    fn.type = type;
    fn.param1 = param1;
    fn.param2 = param2;
    fn.param3 = param3;
    fn.param4 = param4;
    if (in_use && !response_type_available(type)) {
        fail_at(file, format_message("response function %d not (yet) available", type));
    }
}

// Life-table classes: the age at death is drawn by searching the cumulative
// probabilities for the first one not below a number under 1, and the ages
// are the abscissae of that inverse, so both must be in order.
void read_life_table(InputFile& file, std::string& line, Parameters& p) {
    const int n = read_int_line(file, line, "the number of life-table classes");
    if (n < 1) {
        fail_at(file,
                format_message("%d life-table classes: the life table needs at least one", n));
    }
    const auto size = static_cast<std::size_t>(n);
    p.n_lt_classes = n;
    // Ages and cumulative probabilities are class bounds, one more than the classes, with entry 0
    // being age 0 at probability 0. Class i runs from lt_age[i] up to but not including lt_age[i +
    // 1]. Fertility and initial shares have one entry per class.
    p.lt_age.assign(size + 1, 0);
    p.lt_cum_death.assign(size + 1, 0.0f);
    p.fertility.assign(size, 0.0f);
    p.initial_share[kMen].assign(size, 0.0f);
    p.initial_share[kWomen].assign(size, 0.0f);

    for (std::size_t i = 0; i < size; ++i) {
        require_data_line(file, line, numbered("life-table class", static_cast<int>(i) + 1));
        int age = 0;
        float cum_death = 0.0f, fertility = 0.0f, share_men = 0.0f, share_women = 0.0f;
        std::sscanf(line.c_str(), "%d %f %f %f %f", &age, &cum_death, &fertility, &share_men,
                    &share_women);
        // Entry i is the bound before this one, so the first age is compared with 0 and must be at
        // least 1. No class is therefore empty, and a line without a readable age is refused as
        // well.
        if (age <= p.lt_age[i]) {
            fail_at(file,
                    format_message("life-table age %d does not ascend from %d", age, p.lt_age[i]));
        }
        // Equal values pass: they make a class in which nobody dies. The first class is compared
        // with 0, which refuses a negative probability.
        if (cum_death < p.lt_cum_death[i]) {
            fail_at(file, format_message("cumulative death probability %g decreases from %g",
                                         static_cast<double>(cum_death),
                                         static_cast<double>(p.lt_cum_death[i])));
        }
        // With a last bound of exactly 1, the search for a number under 1 finds a class every
        // time. The comparison is made after rounding to float, so 0.99999999 in the file passes
        // as 1 while 0.9999 fails.
        if (i + 1 == size && cum_death != 1.0f) {
            fail_at(file,
                    format_message("cumulative death probability ends at %g, not at exactly 1",
                                   static_cast<double>(cum_death)));
        }
        // Stored only after the checks, as the next class is compared with these entries.
        p.lt_age[i + 1] = age;
        p.lt_cum_death[i + 1] = cum_death;
        p.fertility[i] = fertility;
        p.initial_share[kMen][i] = share_men;
        p.initial_share[kWomen][i] = share_women;
    }

    // One entry per completed year of age; the entry for the last bound is 0.
    p.fertility_by_year.assign(static_cast<std::size_t>(p.lt_age[size]) + 1, 0.0f);
    // Spreads each class's fertility over its years. With bounds 0, 5 and 20 the table has 21
    // entries: 0 to 4 take the first class's value, 5 to 19 the second's, and entry 20 stays 0.
    for (std::size_t i = 0; i < size; ++i) {
        for (int a = p.lt_age[i]; a < p.lt_age[i + 1]; ++a) {
            p.fertility_by_year[static_cast<std::size_t>(a)] = p.fertility[i];
        }
    }
}

}  // namespace

// Groups are known by their position alone, so the order of the reads below is the file's format:
// moving, adding or dropping one shifts the meaning of all lines after it. The life table comes
// first because its class count sets the length of the age-exposure table.
void read_parameter_file(InputFile& file, Parameters& p) {
    std::string line;
    read_life_table(file, line, p);
    p.warmup_infection_rate = read_float_line(file, line, "the warm-up infection rate");
    p.exposure_by_function = read_int_line(file, line, "the age-exposure switch");

    // The switch decides how many lines follow: two response functions, men's then women's, or a
    // table with both sexes on each line.
    if (p.exposure_by_function != 0) {
        read_response(file, line, p.age_exposure_fn[kMen], true, "the men's age-exposure function");
        read_response(file, line, p.age_exposure_fn[kWomen], true,
                      "the women's age-exposure function");
    } else {
        // One line per class bound, the first for age 0.
        const auto size = static_cast<std::size_t>(p.n_lt_classes) + 1;
        // Indexed like lt_age: two life-table classes with bounds 0, 5 and 20 need three lines
        // here.
        p.age_exposure_table[kMen].assign(size, 0.0f);
        p.age_exposure_table[kWomen].assign(size, 0.0f);
        for (std::size_t i = 0; i < size; ++i) {
            require_data_line(file, line,
                              numbered("the age-exposure table line", static_cast<int>(i) + 1));
            float men = 0.0f, women = 0.0f;
            std::sscanf(line.c_str(), "%f %f", &men, &women);
            p.age_exposure_table[kMen][i] = men;
            p.age_exposure_table[kWomen][i] = women;
        }
    }

    using F = DistributionForm;
    // The exposure, worm lifespan and prepatent distributions accept a type 10 table. The later
    // ones pass false for `table_block`, so each of those is exactly one data line.
    read_continuous(file, line, p.exposure_dist_men, F::unit_mean, true,
                    "the men's exposure distribution");
    read_continuous(file, line, p.exposure_dist_women, F::unit_mean, true,
                    "the women's exposure distribution");
    p.establishment_ratio = read_float_line(file, line, "the establishment ratio");
    read_continuous(file, line, p.worm_lifespan_dist, F::full, true,
                    "the worm lifespan distribution");
    read_continuous(file, line, p.prepatent_dist, F::full, true,
                    "the prepatent period distribution");
    p.mating_required = read_int_line(file, line, "the mating switch");
    p.mf_production_scale = read_float_line(file, line, "the mf production scale");
    read_continuous(file, line, p.mf_production_dist, F::unit_mean, false,
                    "the mf production distribution");
    p.mf_survival = read_float_line(file, line, "the mf survival");

    // The immunity blocks are present whatever their switches say.
    p.larval_immunity_on = read_int_line(file, line, "the larval immunity switch");
    // The switch does not exempt this distribution: its type and bounds must be valid even with
    // larval immunity off. Only the response function below is let through unchecked then.
    read_continuous(file, line, p.larval_immunity_halflife_dist, F::full, false,
                    "the larval immunity half-life distribution");
    read_response(file, line, p.larval_immunity_fn, p.larval_immunity_on != 0,
                  "the larval immunity function");
    read_continuous(file, line, p.larval_immune_factor_dist, F::full, false,
                    "the larval immune factor distribution");
    p.inherit_larval_immunity = read_int_line(file, line, "the larval immunity inheritance switch");

    // Same five lines as the larval block: switch, half-life, function, factor, inheritance.
    // Neither block can hold a table, so their length is fixed and the lines after them stay in
    // place whatever the switches say.
    p.worm_immunity_on = read_int_line(file, line, "the worm immunity switch");
    read_continuous(file, line, p.worm_immunity_halflife_dist, F::full, false,
                    "the worm immunity half-life distribution");
    read_response(file, line, p.worm_immunity_fn, p.worm_immunity_on != 0,
                  "the worm immunity function");
    read_continuous(file, line, p.worm_immune_factor_dist, F::full, false,
                    "the worm immune factor distribution");
    p.inherit_worm_immunity = read_int_line(file, line, "the worm immunity inheritance switch");

    read_continuous(file, line, p.hydrocele_threshold_dist, F::full, false,
                    "the hydrocele threshold distribution");
    read_continuous(file, line, p.lymphoedema_threshold_dist, F::full, false,
                    "the lymphoedema threshold distribution");
    p.biting_rate = read_int_line(file, line, "the biting rate");
    // This function has no switch, so its type must be available in every run.
    read_response(file, line, p.vector_uptake_fn, true, "the vector uptake function");
    p.transmission_factor = read_float_line(file, line, "the transmission factor");
}

}  // namespace kes
