// The parameter file: life table, exposure, worm life cycle, immunity,
// disease thresholds and transmission, one value group per data line.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "input/input_files.h"
#include "numerics/continuous.h"
#include "numerics/life_table.h"
#include "numerics/response.h"

namespace kes {

namespace {

using F = Field;

// The mean that preparation leaves for the raw variate: less the offset when
// it exceeds it (types other than 0).
double shifted_mean(const ContinuousDistribution& d) {
    // The small margin lets a mean equal to the offset count as exceeding it, so the result is 0
    // and the callers' "above 0" tests reject it. With offset 2, a mean of 5 gives 3, a mean of 2
    // gives 0, and a mean of 1 is below the offset and comes back unchanged as 1.
    const double mean = d.mean;
    return mean + 0.000001 > static_cast<double>(d.offset) ? mean - static_cast<double>(d.offset)
                                                           : mean;
}

// The type-dependent needs of the parameters, and what a bounded draw can
// reach. Errors for parameters that give no draw at all (or non-finite
// ones); warnings for bounds that cut away most of the distribution or all
// of it.
void check_parameters(InputFile& file, InputCheck& check, const ContinuousDistribution& d,
                      bool fraction, const std::string& what) {
    const auto p = [](float v) { return static_cast<double>(v); };
    const char* of = what.c_str();
    // The tests below are written as negated comparisons so that a NaN, which fails every ordering
    // comparison, is reported like a value out of range. Turning !(x > 0) into x <= 0 would let it
    // pass.
    switch (d.type) {
    case 3:
        if (!(d.param1 >= 0.01f))
            check.error(file, format_message("the Weibull shape (param1) %g of %s is below 0.01",
                                             p(d.param1), of));
        break;
    case 4:
        if (!(d.param1 > 0.0f))
            check.error(file, format_message("the gamma shape (param1) %g of %s is not above 0",
                                             p(d.param1), of));
        break;
    case 5:
    case 11:
        if (!(d.param1 > 0.0f))
            check.error(file, format_message("the beta shape (param1) %g of %s is not above 0",
                                             p(d.param1), of));
        if (!(d.param2 > 0.0f))
            check.error(file, format_message("the maximum (param2) %g of %s is not above 0",
                                             p(d.param2), of));
        // A mean at or below 0 after the shift is an error, one that reaches the maximum is a
        // warning. The second test asks for a positive maximum, so that a bad param2 is not
        // reported twice. With offset 0 and maximum 10, a mean of 10 warns (10 >= 9.99999) and a
        // mean of 9 does not.
        if (!(shifted_mean(d) > 0.0))
            check.error(file, format_message("the mean %g of %s is not above its offset %g",
                                             p(d.mean), of, p(d.offset)));
        else if (d.param2 > 0.0f && shifted_mean(d) >= 0.999999 * p(d.param2))
            check.warning(file, format_message("the mean %g of %s is not below its maximum "
                                               "(param2) %g: a scaled beta lies between 0 and its "
                                               "maximum, and is drawn with its mean held just "
                                               "below the maximum",
                                               p(d.mean), of, p(d.param2)));
        if (d.type == 11) {
            // The sum is tested once both probabilities are in range by themselves. The margin
            // above 1 absorbs the rounding of decimal fractions held as floats, so that a pair
            // meant to add up to exactly 1 is accepted.
            if (!(d.param3 >= 0.0f && d.param3 <= 1.0f && d.param4 >= 0.0f && d.param4 <= 1.0f))
                check.error(file, format_message("the probabilities of 0 and of the maximum "
                                                 "(param3, param4) %g and %g of %s are not both "
                                                 "within 0 to 1",
                                                 p(d.param3), p(d.param4), of));
            else if (p(d.param3) + p(d.param4) > 1.000001)
                check.error(file, format_message("the probabilities of 0 and of the maximum "
                                                 "(param3, param4) of %s add up to %g, above 1",
                                                 of, p(d.param3) + p(d.param4)));
        }
        break;
    case 7:
        if (!(shifted_mean(d) > 0.0))
            check.error(file, format_message("the mean %g of %s is not above its offset %g",
                                             p(d.mean), of, p(d.offset)));
        break;
    default:
        break;
    }

    // A fixed value involves no draw, so neither its bounds nor its offset are looked at. For a
    // fraction the value itself has to lie within 0 to 1, and that is an error here, where the
    // drawn types get a warning.
    if (d.type == 0) {
        if (fraction && !(d.mean >= 0.0f && d.mean <= 1.0f))
            check.error(file, format_message("the fixed value %g of %s is outside 0 to 1: a drug "
                                             "effect is a fraction",
                                             p(d.mean), of));
        return;
    }
    if (!continuous_type_bounded(d.type)) return;
    // What offset + X can reach: X is not negative but for the normal.
    double reach_low = d.type == 6 ? -HUGE_VAL : p(d.offset);
    double reach_high = HUGE_VAL;
    // Type 1 is taken to reach twice its shifted mean above the offset: offset 1 and mean 4 leave
    // 3, so the range is 1 to 7. A shifted mean of 0 or less leaves the upper end open.
    if (d.type == 1 && shifted_mean(d) > 0.0) reach_high = p(d.offset) + 2.0 * shifted_mean(d);
    // The scaled betas end at offset plus maximum. A maximum that is not positive has already been
    // reported and is left out, since it would give an empty range and a second, misleading
    // message.
    if ((d.type == 5 || d.type == 11) && d.param2 > 0.0f) reach_high = p(d.offset) + p(d.param2);
    // From here the range is what the distribution and the bounds allow together. A reach of 1 to
    // 7 under bounds 0 to 5 becomes 1 to 5.
    reach_low = std::max(reach_low, p(d.lower));
    reach_high = std::min(reach_high, p(d.upper));
    // An empty range, such as offset 3 with an upper bound of 2, is a warning and not an error,
    // because the input fails only in a run that draws from this distribution. A range of a single
    // point passes.
    if (reach_low > reach_high) {
        check.warning(file, format_message("no draw of %s can fall within its bounds %g to %g: a "
                                           "run that draws from it fails",
                                           of, p(d.lower), p(d.upper)));
    } else if (d.mean < d.lower || d.mean > d.upper) {
        check.warning(file, format_message("the mean %g of %s lies outside its bounds %g to %g: "
                                           "most draws are drawn again, and the mean is not kept",
                                           p(d.mean), of, p(d.lower), p(d.upper)));
    }
    // This test stands apart from the chain above, so it can add a second warning. It uses the
    // clipped range and not the bounds alone: a beta with offset 0 and maximum 0.8 stays silent
    // even under bounds 0 to 5.
    if (fraction && (reach_low < 0.0 || reach_high > 1.0)) {
        check.warning(file, format_message("%s can draw values outside 0 to 1 (bounds %g to %g), "
                                           "which a drug effect, a fraction, cannot take",
                                           of, p(d.lower), p(d.upper)));
    }
}

// The table block of a type-10 line: the number of rows, then a value and
// its probability per row. Storage grows as rows are read.
void read_table_block(InputFile& file, InputCheck& check, ContinuousDistribution& dist,
                      const std::string& what) {
    DataLine line;
    line.read(file, check, "the number of table rows of " + what, {F::table_rows}, " of " + what);
    // Without a usable count the end of the table is unknown, and the rows could not be told from
    // the lines that follow them.
    if (!line.valid(0)) check.stop();
    const int n_rows = line.whole(0);
    dist.n_rows = n_rows;
    const std::string of_what = " of " + what;
    double total = 0.0;
    for (int i = 1; i <= n_rows; ++i) {
        // Lives for one pass of the loop and must exist before the row is read, so that the row's
        // values are recorded under entry i. Entries count from 1, as in the names that overrides
        // use.
        const LayoutEntry entry(file, i);
        const std::string row = numbered("table row", i) + of_what;
        line.read(file, check, row, {F::table_value, F::table_probability}, " in " + row);
        dist.values.push_back(line.real(0));
        // Despite its name, cum_probs holds at this point the separate probability of the row as
        // read; the running sum is kept in total and is used for the check below.
        dist.cum_probs.push_back(line.real(1));
        total += static_cast<double>(line.real(1));
    }
    if (std::fabs(total - 1.0) > 0.001) {
        // The message shows the share that the last row ends up with. For rows 0.5, 0.3 and 0.1
        // the total is 0.9, the others hold 0.8, and the last row is reported to take 0.2 in place
        // of its 0.1.
        const double last = static_cast<double>(dist.cum_probs.back());
        check.warning(file, format_message("the probabilities of the table of %s add up to %g, "
                                           "not 1: its last row takes %g, what the others leave",
                                           what.c_str(), total, 1.0 - (total - last)));
    }
}

// "%d %f %f %f %f": type, param1 .. param4. Only a function that the run
// uses must have a type that exists.
void read_response(InputFile& file, InputCheck& check, Field field, ResponseFunction& fn,
                   bool in_use, const std::string& what) {
    // Response functions share the same field names for their values (type, param1 and so on), so
    // the line's own field has to be set around the reading to tell one function's param1 from
    // another's.
    const LayoutLine layout(file, field);
    DataLine line;
    line.read(file, check, what,
              {F::fn_type, F::fn_param1, F::fn_param2, F::fn_param3, F::fn_param4}, " of " + what);
    fn = ResponseFunction{};
    fn.type = line.whole(0);
    fn.param1 = line.real(1);
    fn.param2 = line.real(2);
    fn.param3 = line.real(3);
    fn.param4 = line.real(4);
    // The values are stored before this return, so an unused function still holds what its line
    // said, though its type and parameters were not judged. An unreadable type also ends here,
    // since the tests below depend on it.
    if (!in_use || !line.valid(0)) return;
    if (!response_type_available(fn.type)) {
        check.error(file, format_message("response function %d not (yet) available", fn.type));
    } else if (fn.type == 8 && fn.param1 < 0.0f) {
        // Its table has no entries for a negative product.
        check.error(file, format_message("param1 %g of %s is negative: type 8 needs a value of 0 "
                                         "or more",
                                         static_cast<double>(fn.param1), what.c_str()));
    } else if (fn.type == 5 && fn.param2 < 0.0f) {
        // A negative power is infinite at dose 0.
        check.error(file, format_message("param2 %g of %s is negative: type 5 needs a power of 0 "
                                         "or more",
                                         static_cast<double>(fn.param2), what.c_str()));
    }
}

// Life-table classes: the age at death is drawn by searching the cumulative
// probabilities for the first one not below a draw under 1, and the ages
// are the abscissae of that inverse, so both must be in order. Whether a
// last probability below 1 is reached by a draw depends on the initial
// population as well: the run-control reader checks it once the initial
// population is formed (check_life_table_end). Returns whether the whole
// table is sound.
bool read_life_table(InputFile& file, InputCheck& check, Parameters& p) {
    DataLine line;
    line.read(file, check, "the number of life-table classes", {F::n_lt_classes});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    const auto size = static_cast<std::size_t>(n);
    p.n_lt_classes = n;
    // The classes are kept as read, so that a file that ends early is refused
    // before a large count allocates anything.
    p.lt_age.assign(1, 0);
    // Both arrays start with an entry for age 0 with probability 0 and end up one longer than the
    // number of classes. Class i therefore runs from lt_age[i] to lt_age[i + 1], while fertility
    // and the initial shares are indexed by class and have no such leading entry.
    p.lt_cum_death.assign(1, 0.0f);
    // The rows are appended below, so whatever an earlier reading left in the same Parameters must
    // go first.
    p.fertility.clear();
    p.initial_share[kMen].clear();
    p.initial_share[kWomen].clear();

    bool sound = true;
    for (std::size_t i = 0; i < size; ++i) {
        const std::string what = numbered("life-table class", static_cast<int>(i) + 1);
        const LayoutEntry entry(file, static_cast<int>(i) + 1);
        line.read(file, check, what,
                  {F::lt_age, F::lt_cum_death, F::fertility, F::initial_share_men,
                   F::initial_share_women},
                  " of " + what);
        // Once false, the flag stays false, but the loop goes on so that the remaining classes are
        // read and their errors reported in the same pass.
        sound = sound && line.all_valid();
        const int age = line.whole(0);
        const float cum_death = line.real(1);
        // Entry i is the bound before this class, because of the leading 0. Ages must rise
        // strictly, so a first age of 0 is refused too. An unreadable age is not compared, which
        // avoids a second message about the same value.
        if (line.valid(0) && age <= p.lt_age[i]) {
            check.error(file, format_message("life-table age %d does not ascend from %d", age,
                                             p.lt_age[i]));
            sound = false;
        }
        // Equal neighbours are allowed here, unlike the ages: they describe a class in which
        // nobody dies.
        if (line.valid(1) && cum_death < p.lt_cum_death[i]) {
            check.error(file, format_message("cumulative death probability %g decreases from %g",
                                             static_cast<double>(cum_death),
                                             static_cast<double>(p.lt_cum_death[i])));
            sound = false;
        }
        // An unreadable age repeats the bound before it, so that the next class is compared with
        // the last good age. With 5, an unreadable age and then 10, the 10 is compared with 5.
        p.lt_age.push_back(line.valid(0) ? age : p.lt_age[i]);
        p.lt_cum_death.push_back(cum_death);
        p.fertility.push_back(line.real(2));
        p.initial_share[kMen].push_back(line.real(3));
        p.initial_share[kWomen].push_back(line.real(4));
    }
    // Must be taken now, while the last class is still the current line; the reads that follow
    // move the line number on.
    p.lt_last_line = file.line_number();
    // A newborn's draw of its age at death is not conditioned: it reaches the
    // largest uniform01 value, and the table must not end below it.
    const float last = p.lt_cum_death.back();
    // Without any positive fertility there are no newborns to draw for, and a table that ends
    // below 1 is not refused at this point.
    const bool births =
        std::any_of(p.fertility.begin(), p.fertility.end(), [](float f) { return f > 0.0f; });
    // The limit 32767/32768 is about 0.99997, so with births a table that ends at 0.9999 is
    // refused and one that ends at 0.99998 passes. An unsound table is skipped, as its last value
    // may itself be the faulty one.
    if (sound && births && wide(last) < largest_uniform01()) {
        check.error(file, format_message("cumulative death probability ends at %g, below the "
                                         "largest draw %.9g (32767/32768) of a newborn's age at "
                                         "death: end the table at 1",
                                         static_cast<double>(last), largest_uniform01()));
        sound = false;
    }

    // One entry per completed year of age; the entry for the last bound is 0.
    // The ages are bounded by their domain, so this is small.
    if (!sound) return false;
    // The size relies on the last age being the largest, which the ascending check has
    // established. Two classes up to ages 15 and 50 give 51 entries, for ages 0 to 50.
    p.fertility_by_year.assign(static_cast<std::size_t>(p.lt_age[size]) + 1, 0.0f);
    for (std::size_t i = 0; i < size; ++i) {
        // The upper bound belongs to the next class. With bounds 15 and 50 and fertilities 0 and
        // 0.2, ages 0 to 14 get 0, ages 15 to 49 get 0.2, and age 50 keeps the 0 from the
        // assignment above.
        for (int a = p.lt_age[i]; a < p.lt_age[i + 1]; ++a) {
            p.fertility_by_year[static_cast<std::size_t>(a)] = p.fertility[i];
        }
    }
    return true;
}

// Reads a line holding one whole number and returns it without testing whether it was valid, so
// that reading can go on and report later errors too. It does not suit a value that decides which
// lines follow: those are read directly, with a stop when invalid.
int read_switch(InputFile& file, InputCheck& check, Field field, const std::string& what) {
    DataLine line;
    line.read(file, check, what, {field});
    return line.whole(0);
}

// The counterpart of read_switch for a line with one real number; an invalid value likewise does
// not end the reading.
float read_real(InputFile& file, InputCheck& check, Field field, const std::string& what) {
    DataLine line;
    line.read(file, check, what, {field});
    return line.real(0);
}

}  // namespace

// Reads one distribution line, and for type 10 its table block, into dist. The form decides which
// columns the line has. The checks then go from coarse to fine: the type must be readable, then
// exist, then the bounds must be in order, and the parameters are examined only when the whole
// line was valid.
void read_continuous(InputFile& file, InputCheck& check, Field field, ContinuousDistribution& dist,
                     DistributionForm form, bool table_block, const std::string& what,
                     bool fraction) {
    // Stays in force to the end of the function, so the rows of a table block are recorded under
    // this distribution's line as well.
    const LayoutLine layout(file, field);
    DataLine line;
    const std::string context = " of " + what;
    dist = ContinuousDistribution{};
    // The first four columns (offset, lower, upper, type) are the same in the three forms and are
    // taken after the switch. A new form has to keep them at positions 0 to 3.
    switch (form) {
    case DistributionForm::full:
        line.read(file, check, what,
                  {F::dist_offset, F::dist_lower, F::dist_upper, F::dist_type, F::dist_mean,
                   F::dist_param1, F::dist_param2, F::dist_param3, F::dist_param4},
                  context);
        dist.mean = line.real(4);
        dist.param1 = line.real(5);
        dist.param2 = line.real(6);
        dist.param3 = line.real(7);
        dist.param4 = line.real(8);
        break;
    case DistributionForm::unit_mean:
        line.read(file, check, what,
                  {F::dist_offset, F::dist_lower, F::dist_upper, F::dist_type, F::dist_param1,
                   F::dist_param2, F::dist_param3, F::dist_param4},
                  context);
        dist.mean = 1.0f;  // whatever the type
        // With no mean column, the parameters stand one position further left than in the full
        // form.
        dist.param1 = line.real(4);
        dist.param2 = line.real(5);
        dist.param3 = line.real(6);
        dist.param4 = line.real(7);
        break;
    case DistributionForm::brief:
        line.read(file, check, what,
                  {F::dist_offset, F::dist_lower, F::dist_upper, F::dist_type, F::dist_mean,
                   F::dist_param1, F::dist_param2},
                  context);
        // This form has no columns for param3 and param4, which keep the defaults set by the reset
        // above.
        dist.mean = line.real(4);
        dist.param1 = line.real(5);
        dist.param2 = line.real(6);
        break;
    }
    dist.offset = line.real(0);
    dist.lower = line.real(1);
    dist.upper = line.real(2);
    dist.type = line.whole(3);
    // A draw that fails at run time names the distribution and its line.
    dist.origin = place_of(file) + ": " + what;
    // Without its type the lines that follow cannot be told apart.
    if (!line.valid(3)) check.stop();

    // An unknown type ends the checks of this line but not of the file: the reading resumes at the
    // next line as if no table block followed.
    if (!continuous_type_available(dist.type)) {
        check.error(file,
                    format_message("continuous distribution %d not (yet) available", dist.type));
        return;
    }
    // The rejection loop of a bounded type would never end.
    if (continuous_type_bounded(dist.type) && line.valid(1) && line.valid(2) &&
        dist.lower > dist.upper) {
        check.error(
            file, format_message("lower bound %g above upper bound %g: no draw can meet them",
                                 static_cast<double>(dist.lower), static_cast<double>(dist.upper)));
    } else if (line.all_valid()) {
        check_parameters(file, check, dist, fraction, what);
        // A mean in another unit (the table block's values are not checked).
        if (form != DistributionForm::unit_mean && dist.type != 10) {
            const double mean = dist.mean;
            const std::string slip = slip_warning(
                field_entry(field), mean, format_message("the mean %g%s", mean, context.c_str()));
            if (!slip.empty()) check.warning(file, slip);
        }
    }
    // Reached even after an error in the bounds or in another value of the line, so that a table
    // block is still consumed and the next reader starts on its own line.
    if (dist.type != 10) return;
    // The caller decides whether a block may follow. Where it may not, no further line is
    // consumed, and the error leaves the reading in step with the rest of the file.
    if (!table_block) {
        check.error(file,
                    "continuous distribution 10 (a table) cannot be given here: no table block can "
                    "follow this line");
        return;
    }
    read_table_block(file, check, dist, what);
}

// For callers without a check of their own: the one made here lasts for this call, and the result
// about the life table is dropped.
void read_parameter_file(InputFile& file, Parameters& p) {
    InputCheck check;
    read_parameter_file(file, check, p);
}

// The order of the calls is the order of the lines in the file, so moving one would make it read
// another value's line. The result speaks for the life table alone; errors in other values are
// found in check.
bool read_parameter_file(InputFile& file, InputCheck& check, Parameters& p) {
    // Has to come first, also because the number of classes sets the length of the age-exposure
    // table below. An unsound table does not end the reading, and the later lines are still
    // checked.
    const bool life_table = read_life_table(file, check, p);
    p.warmup_infection_rate =
        read_real(file, check, F::warmup_infection_rate, "the warm-up infection rate");
    DataLine line;
    line.read(file, check, "the age-exposure switch", {F::exposure_by_function});
    // The lines that follow depend on it.
    if (!line.valid(0)) check.stop();
    p.exposure_by_function = line.whole(0);

    if (p.exposure_by_function != 0) {
        read_response(file, check, F::age_exposure_fn_men, p.age_exposure_fn[kMen], true,
                      "the men's age-exposure function");
        read_response(file, check, F::age_exposure_fn_women, p.age_exposure_fn[kWomen], true,
                      "the women's age-exposure function");
    } else {
        // One line per class bound, the first for age 0.
        const auto size = static_cast<std::size_t>(p.n_lt_classes) + 1;
        p.age_exposure_table[kMen].assign(size, 0.0f);
        p.age_exposure_table[kWomen].assign(size, 0.0f);
        for (std::size_t i = 0; i < size; ++i) {
            const std::string what =
                numbered("the age-exposure table line", static_cast<int>(i) + 1);
            const LayoutEntry entry(file, static_cast<int>(i) + 1);
            line.read(file, check, what, {F::age_exposure_men, F::age_exposure_women},
                      " in " + what);
            p.age_exposure_table[kMen][i] = line.real(0);
            p.age_exposure_table[kWomen][i] = line.real(1);
        }
    }

    using DF = DistributionForm;
    // These two lines carry no mean column; the reader sets the mean to 1. A type-10 table may
    // follow either of them.
    read_continuous(file, check, F::exposure_dist_men, p.exposure_dist_men, DF::unit_mean, true,
                    "the men's exposure distribution");
    read_continuous(file, check, F::exposure_dist_women, p.exposure_dist_women, DF::unit_mean, true,
                    "the women's exposure distribution");
    p.establishment_ratio =
        read_real(file, check, F::establishment_ratio, "the establishment ratio");
    read_continuous(file, check, F::worm_lifespan_dist, p.worm_lifespan_dist, DF::full, true,
                    "the worm lifespan distribution");
    read_continuous(file, check, F::prepatent_dist, p.prepatent_dist, DF::full, true,
                    "the prepatent period distribution");
    p.mating_required = read_switch(file, check, F::mating_required, "the mating switch");
    p.mf_production_scale =
        read_real(file, check, F::mf_production_scale, "the mf production scale");
    // Here, and for the distributions further down, a table block is not accepted, so type 10 is
    // reported as an error.
    read_continuous(file, check, F::mf_production_dist, p.mf_production_dist, DF::unit_mean, false,
                    "the mf production distribution");
    p.mf_survival = read_real(file, check, F::mf_survival, "the mf survival");

    // The immunity blocks are present whatever their switches say.
    p.larval_immunity_on =
        read_switch(file, check, F::larval_immunity_on, "the larval immunity switch");
    read_continuous(file, check, F::larval_immunity_halflife_dist, p.larval_immunity_halflife_dist,
                    DF::full, false, "the larval immunity half-life distribution");
    // Whether the function is judged depends on the switch, which must therefore be read before
    // it. The two distributions of the block are checked in either case.
    read_response(file, check, F::larval_immunity_fn, p.larval_immunity_fn,
                  p.larval_immunity_on != 0, "the larval immunity function");
    read_continuous(file, check, F::larval_immune_factor_dist, p.larval_immune_factor_dist,
                    DF::full, false, "the larval immune factor distribution");
    p.inherit_larval_immunity = read_switch(file, check, F::inherit_larval_immunity,
                                            "the larval immunity inheritance switch");

    p.worm_immunity_on = read_switch(file, check, F::worm_immunity_on, "the worm immunity switch");
    read_continuous(file, check, F::worm_immunity_halflife_dist, p.worm_immunity_halflife_dist,
                    DF::full, false, "the worm immunity half-life distribution");
    // As for larval immunity, the switch read above decides whether an unavailable function type
    // is an error.
    read_response(file, check, F::worm_immunity_fn, p.worm_immunity_fn, p.worm_immunity_on != 0,
                  "the worm immunity function");
    read_continuous(file, check, F::worm_immune_factor_dist, p.worm_immune_factor_dist, DF::full,
                    false, "the worm immune factor distribution");
    p.inherit_worm_immunity =
        read_switch(file, check, F::inherit_worm_immunity, "the worm immunity inheritance switch");

    read_continuous(file, check, F::hydrocele_threshold_dist, p.hydrocele_threshold_dist, DF::full,
                    false, "the hydrocele threshold distribution");
    read_continuous(file, check, F::lymphoedema_threshold_dist, p.lymphoedema_threshold_dist,
                    DF::full, false, "the lymphoedema threshold distribution");
    // The biting rate is taken as a whole number, so it does not go through read_real like the
    // other rates and factors.
    line.read(file, check, "the biting rate", {F::biting_rate});
    p.biting_rate = line.whole(0);
    read_response(file, check, F::vector_uptake_fn, p.vector_uptake_fn, true,
                  "the vector uptake function");
    p.transmission_factor =
        read_real(file, check, F::transmission_factor, "the transmission factor");
    // The flag from the first block is handed back only after the last line, so that a caller gets
    // the errors of the whole file together with it.
    return life_table;
}

}  // namespace kes
