// The run-control file: surveys, detailed output, vector control, treatment
// rounds, time span, initial population and survey classes; and read_input,
// which reads it together with the two files that it names.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/kof_format.h"
#include "input/input.h"
#include "input/input_files.h"
#include "numerics/discrete.h"
#include "numerics/life_table.h"
#include "system/fatal.h"

namespace kes {

// Turns the run-control text into filled RunControl, Parameters and DrugTable records, reporting
// mistakes through a shared InputCheck. read_input opens the control file, takes two file names
// from its first data lines, reads those two files, and then lets read_run_control go through the
// rest of the control lines in file order. A bad count or schedule switch stops the file, because
// the number of lines that follow depends on it; other mistakes are reported and reading goes on.
// Months stay absolute (12 x year + month - 1) while dates are compared and printed, and are
// shifted to count from the start year as the last step. Places carries line numbers from the
// section readers to the schedule warnings, which have to wait until the start and end years are
// known.
std::string month_date_text(int month) {
    static const char* const names[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
    // Division rounded down, also for negative months, so that the index month - 12 x year stays
    // within 0..11. Month 24005 gives year 2000 and index 5, June; month -1 gives -(12 / 12) = -1
    // and index 11, December of year -1. Plain division would give year 0 and index -1.
    const int year = month >= 0 ? month / 12 : -((11 - month) / 12);
    return std::string(names[month - 12 * year]) + " " + std::to_string(year);
}

namespace {

using F = Field;

// Month number of year y, month m (1..12): 12y + m - 1. Sums of months wrap
// as 32-bit values rather than overflow (the domains keep them far from it).
int month_number(int year, int month) {
    return static_cast<int>(12 * std::int64_t{year} + month - 1);
}

int add_months(int a, int b) { return static_cast<int>(std::int64_t{a} + b); }
int subtract_months(int a, int b) { return static_cast<int>(std::int64_t{a} - b); }

std::string date_text(int month) { return month_date_text(month); }

// The data line on which each survey, period and round was given, for the
// warnings that can only be made once the span of the run is known.
struct Places {
    // Parallel to survey_month, vc_start and round_month of RunControl: entry i is the line of
    // item i. A regular schedule repeats one line number for all its items, so the same index
    // works for both forms.
    std::vector<int> survey, vc, round;
    // A regular schedule gets one summed-up warning for what falls after the end, instead of one
    // per item.
    bool surveys_regular = false, rounds_regular = false;
    // One invalid date clears the flag for its whole list, and warn_about_schedules then skips
    // that list: comparing neighbours would mean little with a made-up month among them.
    bool surveys_known = true, vc_known = true, rounds_known = true;  // all dates valid
};

std::string at_line(const InputFile& file, int line) {
    return file.name() + ":" + std::to_string(line);
}

// Stores the values even when they are invalid, so that reading can go on, and then checks what a
// single field's domain cannot: whether the type exists, suits this file and agrees with its first
// parameter.
void read_smear_count(InputFile& file, InputCheck& check, RunControl& run) {
    DataLine line;
    line.read(file, check, "the smear-count distribution",
              {F::smear_type, F::smear_param1, F::smear_param2},
              " of the smear-count distribution");
    run.smear_count_dist = DiscreteDistribution{};
    run.smear_count_dist.type = line.whole(0);
    run.smear_count_dist.param1 = line.real(1);
    run.smear_count_dist.param2 = line.real(2);
    const int type = run.smear_count_dist.type;
    // An invalid type was reported when the line was read; testing it further would give a second
    // message for the same mistake.
    if (!line.valid(0)) return;
    if (!discrete_type_available(type)) {
        check.error(file, format_message("discrete distribution %d not (yet) available", type));
    } else if (type == 10) {
        check.error(file,
                    "discrete distribution 10 (a table) cannot be given here: this file has no "
                    "table block");
    } else if (type == 3 && line.valid(1) && !(run.smear_count_dist.param1 >= 1.0f)) {
        // The condition is written as "not at least 1" rather than "below 1", so a value that
        // compares false with everything is refused as well.
        check.error(file, format_message("the number of trials (first parameter) %g of the "
                                         "smear-count distribution is below 1",
                                         static_cast<double>(run.smear_count_dist.param1)));
    }
}

// Reads the count line, the schedule switch, the dates in one of two forms and the detail columns.
// The schedule line is expected even with no surveys, whereas read_rounds ends at a count of 0.
void read_surveys(InputFile& file, InputCheck& check, RunControl& run, Places& places) {
    DataLine line;
    line.read(file, check, "the number of surveys, the cohort mode and the detail switch",
              {F::n_surveys, F::cohort_mode, F::detailed_output_on});
    // The lines that follow depend on the count.
    if (!line.valid(0)) check.stop();
    // Copied out at once: `line` is reused for the lines below and holds just the one read last.
    const int n = line.whole(0);
    run.n_surveys = n;
    run.cohort_mode = line.whole(1);
    run.detailed_output_on = line.whole(2);

    line.read(file, check, "the survey schedule", {F::survey_schedule});
    if (!line.valid(0)) check.stop();
    const int regular = line.whole(0);
    run.survey_month.clear();
    if (regular != 0) {
        // Present even when there are no surveys.
        places.surveys_regular = true;
        const LayoutEntry every_survey(file, 0, true);
        line.read(file, check, "the date and interval of the surveys",
                  {F::survey_year, F::survey_month, F::survey_interval}, " of the regular surveys");
        places.surveys_known = line.all_valid();
        const int year = line.whole(0), month = line.whole(1), interval = line.whole(2);
        // n is bounded by its domain.
        run.survey_month.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < run.survey_month.size(); ++i) {
            // Each date is built on the one before it. A start in June 2000 with an interval of 6
            // gives 24005, 24011, 24017: June, December, June.
            run.survey_month[i] =
                i == 0 ? month_number(year, month) : add_months(run.survey_month[i - 1], interval);
            // The line number is that of the date line, the last one read, and is the same for all
            // the regular surveys.
            places.survey.push_back(file.line_number());
        }
    } else {
        for (int i = 1; i <= n; ++i) {
            const LayoutEntry survey(file, i);
            line.read(file, check, numbered("the date of survey", i),
                      {F::survey_year, F::survey_month}, numbered(" of survey", i));
            // Once false it stays false, whatever the later surveys are like.
            places.surveys_known = places.surveys_known && line.all_valid();
            // Added even when the date is invalid, so that survey i keeps position i - 1 here and
            // in places.survey; surveys_known keeps such a month out of the later comparisons.
            run.survey_month.push_back(month_number(line.whole(0), line.whole(1)));
            places.survey.push_back(file.line_number());
        }
    }

    line.read(file, check, "the detailed-output columns",
              {F::dko_mf, F::dko_chr, F::dko_rw, F::dko_rl, F::dko_fw, F::dko_mw});
    // This line is part of the file whatever detailed_output_on says; leaving it out would shift
    // the reading of all the lines below it.
    run.dko_mf = line.whole(0);
    run.dko_chr = line.whole(1);
    run.dko_rw = line.whole(2);
    run.dko_rl = line.whole(3);
    run.dko_fw = line.whole(4);
    run.dko_mw = line.whole(5);
}

// Fills three parallel vectors, one entry per period, with the start month, the end month and the
// factor that remains. Order and overlap are not judged here but in warn_about_schedules, once the
// span of the run is known.
void read_vector_control(InputFile& file, InputCheck& check, RunControl& run, Places& places) {
    DataLine line;
    line.read(file, check, "the number of vector-control periods", {F::n_vc_periods});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    run.n_vc_periods = n;
    run.vc_start.clear();
    run.vc_end.clear();
    run.vc_factor.clear();
    for (int i = 1; i <= n; ++i) {
        const LayoutEntry period(file, i);
        line.read(file, check, numbered("vector-control period", i),
                  {F::vc_start_year, F::vc_start_month, F::vc_end_year, F::vc_end_month,
                   F::vc_percentage},
                  numbered(" of vector-control period", i));
        // All five fields count here, the percentage too: a period with a bad percentage also
        // switches off the date warnings for the periods.
        places.vc_known = places.vc_known && line.all_valid();
        // A percentage not given reduces nothing.
        run.vc_start.push_back(month_number(line.whole(0), line.whole(1)));
        run.vc_end.push_back(month_number(line.whole(2), line.whole(3)));
        // The share left over, not the share removed: 80 % gives (100 - 80) x 0.01 = 0.2, and 0 %
        // gives 1. The arithmetic is done in double and narrowed once at the end.
        run.vc_factor.push_back(
            static_cast<float>((100.0 - static_cast<double>(line.real(4))) * 0.01));
        places.vc.push_back(file.line_number());
    }
}

// A round's drug must be one of the drug file's; it is then marked used.
// Returns whether the drug could be checked and is in range.
bool check_drug(const InputFile& file, InputCheck& check, const RunControl& run,
                const DrugTable& drugs, bool drugs_known, int drug, const std::string& of_round) {
    // Without a drug file that was read to its end, n_drugs says nothing, so no range error is
    // made up on top of the one already reported.
    if (!drugs_known) return false;
    if (drug < 1 || drug > drugs.n_drugs) {
        check.error(file, format_message("drug %d of %s outside 1..%d of %s", drug,
                                         of_round.c_str(), drugs.n_drugs, run.drug_file.c_str()));
        return false;
    }
    // From here drug - 1 can be used as an index into drug_slot. The slot itself is set by the
    // caller, read_rounds, which also counts the drugs in use.
    return true;
}

// Fills the parallel round vectors from either one shared description with a regular date series
// or one line per round, and marks in drug_slot which drugs are used. The drug file has to be read
// first: the range check, the slots and keep_drug_memory come from it.
void read_rounds(InputFile& file, InputCheck& check, RunControl& run, DrugTable& drugs,
                 bool drugs_known, Places& places) {
    DataLine line;
    line.read(file, check, "the number of rounds and the compliance mode",
              {F::n_rounds, F::compliance_mode});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    run.n_rounds = n;
    run.compliance_mode = line.whole(1);
    run.round_month.clear();
    run.round_coverage.clear();
    run.round_drug.clear();
    run.round_selective.clear();
    run.n_drugs_used = 0;
    // With no rounds the file has no schedule line, so the next line already belongs to the start
    // year.
    if (n == 0) return;

    line.read(file, check, "the round schedule", {F::round_schedule});
    if (!line.valid(0)) check.stop();
    const int regular = line.whole(0);
    if (regular != 0) {
        // One coverage, drug and selection for all rounds.
        places.rounds_regular = true;
        const LayoutEntry every_round(file, 0, true);
        line.read(file, check, "the coverage, drug and selection of the rounds",
                  {F::round_coverage, F::round_drug, F::round_selective}, " of the rounds");
        // Taken out before the date line is read into the same `line`, which replaces these
        // values.
        const float coverage = line.real(0);
        const int drug = line.whole(1), selective = line.whole(2);
        // Decided here for the same reason: line.valid(1) would refer to the month after the next
        // read. An invalid field is not range-checked again.
        const bool drug_ok =
            line.valid(1) && check_drug(file, check, run, drugs, drugs_known, drug, "the rounds");
        line.read(file, check, "the date and interval of the rounds",
                  {F::round_year, F::round_month, F::round_interval}, " of the regular rounds");
        // Covers the date line alone; a mistake in the coverage, drug or selection leaves the
        // dates usable.
        places.rounds_known = line.all_valid();
        const int year = line.whole(0), month = line.whole(1), interval = line.whole(2);
        // n is bounded by its domain.
        const auto size = static_cast<std::size_t>(n);
        run.round_month.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            run.round_month[i] =
                i == 0 ? month_number(year, month) : add_months(run.round_month[i - 1], interval);
        }
        // The line just read is the one with the dates, so a warning about a date points there and
        // not to the line with the coverage and drug.
        places.round.assign(size, file.line_number());
        run.round_coverage.assign(size, coverage);
        run.round_drug.assign(size, drug);
        run.round_selective.assign(size, selective);
        run.n_drugs_used = 1;
        // Slots count from 0 while drugs are numbered from 1.
        if (drug_ok) drugs.drug_slot[static_cast<std::size_t>(drug - 1)] = 1;
    } else {
        for (int i = 1; i <= n; ++i) {
            const std::string round = numbered("round", i);
            const LayoutEntry entry(file, i);
            line.read(file, check, round,
                      {F::round_year, F::round_month, F::round_coverage, F::round_drug,
                       F::round_selective},
                      " of " + round);
            // Just the year and month matter to the schedule warnings, so a bad coverage or drug
            // does not silence them.
            places.rounds_known = places.rounds_known && line.valid(0) && line.valid(1);
            const int drug = line.whole(3);
            const bool drug_ok =
                line.valid(3) && check_drug(file, check, run, drugs, drugs_known, drug, round);
            run.round_month.push_back(month_number(line.whole(0), line.whole(1)));
            run.round_coverage.push_back(line.real(2));
            run.round_drug.push_back(drug);
            run.round_selective.push_back(line.whole(4));
            places.round.push_back(file.line_number());
            // The round has been added already, which keeps the vectors equally long; an unusable
            // drug merely goes unmarked, since its number may not be a valid index.
            if (!drug_ok) continue;
            int& slot = drugs.drug_slot[static_cast<std::size_t>(drug - 1)];
            // A drug is counted at its first use. Rounds with drugs 2, 2, 1 give n_drugs_used = 2.
            if (slot == 0) {
                slot = 1;
                ++run.n_drugs_used;
            }
        }
    }

    // With drug memory a used drug's slot is its rank among the used drugs in
    // drug-file order: its place in every person's memory.
    if (drugs.keep_drug_memory != 0) {
        // Turns the marks 1 and 0 into ranks: {1, 0, 1} becomes {1, 0, 2}. This has to wait until
        // all rounds are read, because a later round may use a drug that comes earlier in the drug
        // file. Unused drugs keep 0.
        int rank = 0;
        for (int& slot : drugs.drug_slot) {
            if (slot != 0) slot = ++rank;
        }
    }
}

// A life table that ends below 1 (newborns' draws stay within it, which the
// parameter reader has checked): the draws of the initial persons are
// conditioned on the age they have reached, and those of old persons may
// pass the end. They then die at the last age; say so, with the class whose
// draws reach furthest.
void warn_about_life_table_end(InputCheck& check, const RunControl& run, const Parameters& params) {
    // Needs a life table with at least one row. It is reached only through
    // form_initial_population, which runs when the parameter file was read as sound.
    const float last = params.lt_cum_death.back();
    if (!(last < 1.0f)) return;
    // Men and women are added up class by class; the men's class count sizes the list, so the
    // women must have as many classes.
    std::vector<int> persons(params.initial_share[kMen].size(), 0);
    for (std::size_t i = 0; i < persons.size(); ++i)
        persons[i] = run.initial_count[kMen][i] + run.initial_count[kWomen][i];
    const DeathDrawReach reach =
        largest_death_draw(params.lt_age, params.lt_cum_death, persons, false);
    // No initial person's draw can pass the end of the table, so there is nothing to report.
    if (reach.largest <= static_cast<double>(last)) return;
    // Class c runs from lt_age[c - 1] to lt_age[c], the two ages given in the message, so c is at
    // least 1.
    const auto c = static_cast<std::size_t>(reach.life_class);
    check.warning_at(
        run.parameter_file + ":" + std::to_string(params.lt_last_line),
        format_message("cumulative death probability ends at %g: the draw of an initial person's "
                       "age at death, conditioned on the age reached, can pass it (up to %.12g "
                       "in life-table class %d, %d to %d years); such a draw gives the last age, "
                       "%d years, as the age at death",
                       static_cast<double>(last), reach.largest, reach.life_class,
                       params.lt_age[c - 1], params.lt_age[c], params.lt_age.back()));
}

// The shares need not add up to 1: they are normalised in place (total over
// the men's classes, then the women's, in float) and rounded to counts.
void form_initial_population(const InputFile& file, InputCheck& check, RunControl& run,
                             Parameters& params) {
    float total = 0.0f;
    for (const std::size_t sex : {kMen, kWomen}) {
        for (const float share : params.initial_share[sex]) total += share;
    }
    // Two ways to fail: a total that is not positive cannot be divided by, and large finite shares
    // can add up to infinity in float.
    if (!(total > 0.0f) || !std::isfinite(total)) {
        check.error(file, "the initial shares of " + run.parameter_file +
                              (total > 0.0f ? " add up to more than a 32-bit real holds"
                                            : " add up to 0: no initial population can be formed"));
        // initial_count stays unfilled here, and read_run_control recognises by its being empty
        // that no population was formed.
        return;
    }
    for (const std::size_t sex : {kMen, kWomen}) {
        std::vector<float>& shares = params.initial_share[sex];
        std::vector<int>& counts = run.initial_count[sex];
        counts.assign(shares.size(), 0);
        for (std::size_t i = 0; i < shares.size(); ++i) {
            // Changes the parameters themselves: after this the shares add up to 1 apart from
            // rounding, and code that reads initial_share later sees the normalised values.
            shares[i] = static_cast<float>(static_cast<double>(shares[i]) / total);
            // Adding 0.5 and cutting off rounds halves up. Each class is rounded by itself, so the
            // counts need not add up to initial_size: a size of 5 over two equal classes gives
            // trunc(2.5 + 0.5) = 3 in both, 6 persons in all.
            counts[i] = static_cast<int>(
                std::trunc(run.initial_size * static_cast<double>(shares[i]) + 0.5));
        }
    }
    // Comes after the loop because it needs the counts of both sexes.
    warn_about_life_table_end(check, run, params);
}

// Bounds here are lower bounds, unlike those of the age classes: with bounds 1, 5 and 10 a count
// of 7 belongs to the second class. They have to ascend strictly, since equal bounds would leave a
// class empty.
void read_mf_classes(InputFile& file, InputCheck& check, RunControl& run) {
    DataLine line;
    line.read(file, check, "the number of mf-count classes", {F::n_mf_classes});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    run.n_mf_classes = n;
    run.mf_class_bound.clear();
    for (int i = 1; i <= n; ++i) {
        const LayoutEntry mf_class(file, i);
        line.read(file, check, numbered("the lower bound of mf-count class", i),
                  {F::mf_class_bound}, numbered("", i));
        const int bound = line.whole(0);
        // A positive count falls in the last class whose bound is not above it.
        if (line.valid(0) && i == 1 && bound > 1) {
            check.error(
                file, format_message("first mf-count class bound %d above 1: small positive counts "
                                     "would have no class",
                                     bound));
        }
        if (line.valid(0) && i > 1 && bound <= run.mf_class_bound.back()) {
            check.error(file, format_message("mf-count class bound %d does not ascend from %d",
                                             bound, run.mf_class_bound.back()));
        }
        // A refused bound is added too, so that back() has an entry to compare with at the next
        // class and the list keeps n bounds.
        run.mf_class_bound.push_back(bound);
    }
    // Closes the last class. The list therefore has n_mf_classes + 1 entries, and with no classes
    // it holds just the sentinel.
    run.mf_class_bound.push_back(kClassSentinel);
}

// `life_table`: the parameter file's, when it is sound (nullptr: not known).
void read_age_classes(InputFile& file, InputCheck& check, RunControl& run,
                      const Parameters* life_table) {
    DataLine line;
    line.read(file, check, "the number of age classes", {F::n_age_classes});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    run.n_age_classes = n;
    run.age_class_bound.clear();
    run.std_weight.clear();
    // Wider than the weights themselves, so that adding many large ones does not overflow.
    long long weights = 0;
    for (int i = 1; i <= n; ++i) {
        // The weight may be left out: 100.
        const LayoutEntry age_class(file, i);
        line.read(file, check, numbered("age class", i), {F::age_class_bound, F::std_weight},
                  numbered("", i), 1);
        const int bound = line.whole(0);
        // Bounds are upper ends: class i runs from the bound before it, or 0 for the first, to its
        // own, so a bound that does not ascend would leave no ages in between.
        if (line.valid(0) && i > 1 && bound <= run.age_class_bound.back()) {
            check.error(file, format_message("age-class bound %d does not ascend from %d", bound,
                                             run.age_class_bound.back()));
        }
        // Nobody lives to the life table's last age: a class above it stays
        // empty (a bound above it, 200 for "all ages", is sound).
        const int lower = i == 1 ? 0 : run.age_class_bound.back();
        // With a last age of 90, bounds 90 and 200 give a warning for the second class, 90 to 200,
        // while a single class 0 to 200 gives none. The test lower < bound avoids a second message
        // for a class already refused as not ascending.
        if (life_table != nullptr && line.valid(0) && lower >= life_table->lt_age.back() &&
            lower < bound) {
            check.warning(file, format_message("age class %d (%d to %d years) starts at or above "
                                               "the life table's last age, %d years: nobody is "
                                               "ever in it",
                                               i, lower, bound, life_table->lt_age.back()));
        }
        run.age_class_bound.push_back(bound);
        // The default is decided by whether the weight was given, not by its value, so a weight of
        // 0 that is written out stays 0.
        run.std_weight.push_back(line.given(1) ? line.whole(1) : 100);
        weights += run.std_weight.back();
    }
    // With no age classes the sum is 0 as a matter of course and deserves no warning.
    if (n > 0 && weights == 0) {
        check.warning(file,
                      "the weights of the age classes add up to 0: the report can give no "
                      "standardised figures");
    }
    // Ends the bounds as in read_mf_classes; std_weight gets no such entry and stays one shorter.
    run.age_class_bound.push_back(kClassSentinel);
}

// "the last 3 of the regular rounds are not held: they fall after the end of
// the run", to be followed by the end's date.
std::string beyond_the_end(const char* what, int n) {
    // One item needs the singular. Callers come here with n of at least 1.
    if (n == 1)
        return std::string("the last of the regular ") + what +
               " is not held: it falls after the end of the run";
    return format_message(
        "the last %d of the regular %s are not held: they fall after the end of "
        "the run",
        n, what);
}

// Surveys, rounds and periods that the run never reaches or holds as given.
// Months are absolute; the run spans start_month .. start_month + n_months.
void warn_about_schedules(const InputFile& file, InputCheck& check, const RunControl& run,
                          const Places& places) {
    const int first = run.start_month;
    // January of the end year: a run from 2000 to 2010 has 120 months and ends at 24120. The tests
    // below use "> last", so an item in that very month draws no warning.
    const int last = add_months(run.start_month, run.n_months);
    const std::string end_text = " (" + date_text(last) + ")";

    if (places.surveys_known) {
        int after_end = 0;
        for (std::size_t i = 0; i < run.survey_month.size(); ++i) {
            const int m = run.survey_month[i];
            const auto number = static_cast<int>(i) + 1;
            const std::string survey = numbered("survey", number) + " (" + date_text(m) + ")";
            const std::string place = at_line(file, places.survey[i]);
            // Order is tested before the end of the run, so a survey gets at most one message. The
            // comparison is with the survey directly before it in the file, whether or not that
            // one is held.
            if (i > 0 && m < run.survey_month[i - 1]) {
                check.warning_at(place, survey + " comes before survey " +
                                            std::to_string(number - 1) + ": it is not held");
            } else if (i > 0 && m == run.survey_month[i - 1]) {
                check.warning_at(place, survey + " falls in the month of survey " +
                                            std::to_string(number - 1) +
                                            ": the two are held as one");
            } else if (m > last) {
                if (places.surveys_regular) {
                    // Counted here and reported once below; otherwise a long regular series would
                    // repeat the same sentence for each survey, all with the same line number.
                    ++after_end;
                    continue;
                }
                check.warning_at(place, survey + " falls after the end of the run" + end_text +
                                            ": it is not held");
            }
        }
        if (after_end > 0) {
            // front() exists because after_end is above 0, and in a regular schedule it is the
            // line of all the surveys.
            check.warning_at(at_line(file, places.survey.front()),
                             beyond_the_end("surveys", after_end) + end_text);
        }
    }

    if (places.vc_known) {
        for (std::size_t i = 0; i < run.vc_start.size(); ++i) {
            const auto number = static_cast<int>(i) + 1;
            const std::string period = numbered("vector-control period", number) + " (" +
                                       date_text(run.vc_start[i]) + " to " +
                                       date_text(run.vc_end[i]) + ")";
            const std::string place = at_line(file, places.vc[i]);
            // The tests run from the period's own dates to its place in the run and then to its
            // neighbour, and the first that applies gives the only message for the period.
            if (run.vc_end[i] < run.vc_start[i]) {
                check.warning_at(place, period + " ends before it starts: it is never in force");
            } else if (run.vc_end[i] < first) {
                check.warning_at(place, period + " ends before the run starts: it has no effect");
            } else if (run.vc_start[i] > last) {
                check.warning_at(place, period + " starts after the end of the run" + end_text +
                                            ": it has no effect");
            } else if (i > 0 && run.vc_start[i] <= run.vc_end[i - 1]) {
                // The start is compared with "<=", so a period that begins in the month in which
                // the one before it ends counts as overlapping: periods ending and starting in
                // June 2005 draw this warning.
                check.warning_at(place, period + " does not start after period " +
                                            std::to_string(number - 1) +
                                            " ends: periods that overlap or are out of order are "
                                            "not in force as given");
            }
        }
    }

    if (places.rounds_known) {
        int after_end = 0;
        for (std::size_t i = 0; i < run.round_month.size(); ++i) {
            const int m = run.round_month[i];
            const auto number = static_cast<int>(i) + 1;
            const std::string round = numbered("round", number) + " (" + date_text(m) + ")";
            const std::string place = at_line(file, places.round[i]);
            // The calendar waits for each round in turn: one that is passed
            // already when its turn comes holds up all that follow.
            if (m < first) {
                check.warning_at(place, round + " falls before the start of the run (" +
                                            date_text(first) +
                                            "): it is never held, nor any round after it");
                // The message covers all later rounds, so looking at them would only add warnings
                // about rounds already said not to be held.
                break;
            }
            // Unlike two surveys, two rounds in one month are not merged: an equal month is
            // treated like an earlier one.
            if (i > 0 && m <= run.round_month[i - 1]) {
                check.warning_at(place, round + " does not come after round " +
                                            std::to_string(number - 1) +
                                            ": neither it nor any round after it is held");
                break;
            }
            if (m > last) {
                if (places.rounds_regular) {
                    ++after_end;
                    continue;
                }
                check.warning_at(place, round + " falls after the end of the run" + end_text +
                                            ": it is not held");
            }
        }
        // Also reached after a break above, so rounds counted before it are still reported.
        if (after_end > 0) {
            check.warning_at(at_line(file, places.round.front()),
                             beyond_the_end("rounds", after_end) + end_text);
        }
    }
}

}  // namespace

// Reads the control file from the line after the two file names. `params` and `drugs` must be
// filled beforehand, and `named` says which of them can be relied on; checks that need the other
// are skipped. The order of the calls is the order of the lines in the file, so moving one makes
// the readers take each other's lines.
void read_run_control(InputFile& file, InputCheck& check, RunControl& run, Parameters& params,
                      DrugTable& drugs, NamedFiles named) {
    Places places;
    DataLine line;
    read_smear_count(file, check, run);
    line.read(file, check, "the blood volume", {F::blood_volume});
    run.blood_volume = line.real(0);
    read_surveys(file, check, run, places);
    read_vector_control(file, check, run, places);
    read_rounds(file, check, run, drugs, named.drugs, places);

    line.read(file, check, "the start year", {F::start_year});
    // Kept apart because `line` is about to be reused, and both years are needed together further
    // down.
    const bool start_known = line.valid(0);
    const int start_year = line.whole(0);
    // Absolute at this point, 24000 for the year 2000, like the dates it is compared with.
    run.start_month = static_cast<int>(12 * std::int64_t{start_year});
    // Only the first survey is compared, before any shift.
    if (start_known && places.surveys_known && run.n_surveys > 0 &&
        run.survey_month[0] <= run.start_month) {
        // A survey in the starting month is refused as well: with start year 2000, January 2000
        // (24000) gives this error and February 2000 (24001) does not.
        check.verbatim_error(place_of(file),
                             "\nstarting time simulation must be before first survey\n");
    }
    line.read(file, check, "the end year", {F::end_year});
    const bool end_known = line.valid(0);
    const int end_year = line.whole(0);
    // A run from 2000 to 2010 has 120 months. Equal years give 0 months and pass the check below,
    // which refuses just an end before the start.
    run.n_months = subtract_months(static_cast<int>(12 * std::int64_t{end_year}), run.start_month);
    if (start_known && end_known && end_year < start_year) {
        check.error(
            file, format_message("end year %d is before the start year %d", end_year, start_year));
    }

    line.read(file, check, "the initial population size", {F::initial_size});
    run.initial_size = line.whole(0);
    // Needs sound shares as well as a valid size. It rewrites the shares in `params` and comes
    // before read_programme_settings, which is told below whether it succeeded.
    if (named.parameters && line.valid(0)) form_initial_population(file, check, run, params);
    read_mf_classes(file, check, run);
    read_age_classes(file, check, run, named.parameters ? &params : nullptr);
    const bool span_known = start_known && end_known && end_year >= start_year;
    // Needs both years and has to run before the months are shifted, since the warnings print
    // calendar dates.
    if (span_known) warn_about_schedules(file, check, run, places);
    // Sound parameters are not enough: an invalid size or shares that cannot be normalised leave
    // the counts empty.
    const bool population_formed = named.parameters && !run.initial_count[kMen].empty();
    read_programme_settings(file, check, run, span_known, population_formed ? &params : nullptr);

    // From here on month 0 is January of the start year.
    for (auto* months : {&run.survey_month, &run.vc_start, &run.vc_end, &run.round_month,
                         &run.programme.antigen_month, &run.programme.tas_month}) {
        // Has to come last, because the checks above use absolute months. With start year 2000,
        // June 2001 goes from 24017 to 17, and a date before the start becomes negative.
        // start_month itself stays absolute and so still gives the calendar date.
        for (int& m : *months) m = subtract_months(m, run.start_month);
    }
}

// For callers that have already read both named files: it declares both as known, so `params` and
// `drugs` must be complete.
void read_run_control(InputFile& file, RunControl& run, Parameters& params, DrugTable& drugs) {
    InputCheck check;
    read_run_control(file, check, run, params, drugs, NamedFiles{true, true});
}

namespace {

// Opens `path`: from the source's texts when they hold it, else from the disk.
std::string open_from(InputFile& file, const std::string& path, const InputSource& source) {
    // Paths are compared letter by letter, so "x.txt" and "./x.txt" are different entries. An
    // empty string returned means that the file is open.
    if (source.texts != nullptr) {
        for (const InputBytes& text : *source.texts) {
            if (text.path == path) {
                file.open_text(path, text.bytes);
                return "";
            }
        }
    }
    return file.open(path);
}

// Opens a file named on the line that `control` read last: as given (from
// the working directory), else next to the run-control file. Returns "", or
// why it cannot be read and where it was looked for.
std::string open_named(InputFile& named, const InputFile& control, const std::string& name,
                       const char* what, const std::string& copy, const InputSource& source) {
    // A copy replaces the name altogether: when it cannot be opened, the original name is not
    // tried, and the message gives both.
    if (!copy.empty()) {
        const std::string why = open_from(named, copy, source);
        if (why.empty()) return "";
        return std::string("the copy ") + copy + " of the " + what + " \"" + name + "\" " + why;
    }
    std::string why = open_from(named, name, source);
    if (why.empty()) return "";
    std::string looked = "looked for as \"" + name + "\"";
    const std::filesystem::path dir = std::filesystem::path(control.name()).parent_path();
    const std::filesystem::path given(name);
    // The second place is tried only when the first has no such file; one that exists but cannot
    // be read is reported rather than passed over for another of the same name. An empty or "."
    // directory would mean looking in the same place again. The comparison relies on the exact
    // wording of the reason.
    if (why == "does not exist" && !dir.empty() && dir != "." && given.is_relative() &&
        !name.empty()) {
        // A control file "runs/a.txt" that names "par.txt" leads to "runs/par.txt".
        const std::string beside = (dir / given).string();
        why = open_from(named, beside, source);
        if (why.empty()) return "";
        looked += " and as \"" + beside + "\"";
    }
    // After a second try `why` holds the reason of that try, and `looked` lists both places.
    if (why == "does not exist")
        return std::string("the ") + what + " \"" + name + "\" does not exist: " + looked;
    return std::string("the ") + what + " " + named.name() + " " + why;
}

// A line feed is not in the list, since the text tested here has already been cut into lines.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A comment line that looks like a file name: it names a file that exists,
// or it has the form of a path ("./x", "../x", "/dir/x.txt") with no blank.
bool looks_like_path(std::string text, const std::filesystem::path& dir) {
    while (!text.empty() && is_space(text.back())) text.pop_back();
    // Too short for a path, and text[1] is read further down.
    if (text.size() < 2) return false;
    std::error_code ignored;
    // The form with an error code is used so that a path that cannot be examined counts as no file
    // instead of throwing in the middle of an error report.
    if (std::filesystem::is_regular_file(text, ignored) ||
        (!dir.empty() && std::filesystem::is_regular_file(dir / text, ignored)))
        return true;
    // A name with blanks inside is accepted just above, when the file exists; without that proof
    // it is more likely to be prose.
    if (std::any_of(text.begin(), text.end(), is_space)) return false;
    if (text.starts_with("./") || text.starts_with("../")) return true;
    // std::isalnum is undefined for negative values, which a plain char can have for bytes beyond
    // ASCII.
    const auto c = static_cast<unsigned char>(text[1]);
    // Asks for a letter, digit, '_' or '~' after the slash and another '/' or '.' later on:
    // "/data/x.txt" passes, while "/remark" and "// remark" do not.
    return text[0] == '/' && (std::isalnum(c) || c == '_' || c == '~') &&
           text.find_first_of("/.", 1) != std::string::npos;
}

// A name that begins with '.' or '/' makes its line a comment, and the next
// data line is taken for the name. When a name taken cannot be opened, finds
// such a comment before the line read last; returns its line number (0:
// none) and its text.
int path_comment(const InputFile& control, std::string& text) {
    const std::filesystem::path dir = std::filesystem::path(control.name()).parent_path();
    const std::string& bytes = control.bytes();
    std::size_t begin = 0;
    // Stops short of the line that was taken for the name; a comment further down cannot have
    // caused the mix-up.
    for (int number = 1; number < control.line_number() && begin < bytes.size(); ++number) {
        // The last line may have no line feed: find then gives npos, and the minimum turns that
        // into the end of the text.
        const std::size_t end = std::min(bytes.find('\n', begin), bytes.size());
        text = bytes.substr(begin, end - begin);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const bool comment = !text.empty() && (text[0] == '.' || text[0] == '/');
        // The first match from the top wins. When there is none, `text` is left with the last line
        // looked at, so it means something only with a result above 0.
        if (comment && looks_like_path(text, dir)) return number;
        begin = end + 1;
    }
    return 0;
}

// Reads a file-name line and opens the file it names, or `copy` of it when
// that is given; false (after reporting) when it cannot be read. A comment
// that looks like a path before it stops the run-control file with a message
// that says what happened.
bool read_file_name(InputFile& control, InputCheck& check, InputFile& named, std::string& name,
                    Field field, const char* what, const InputSource& source) {
    require_data_line(control, check, name, std::string("the ") + what + " name");
    record_value(control, field, 0, name.size(), true);
    const std::string& copy =
        field == Field::parameter_file ? source.copies.parameter_file : source.copies.drug_file;
    const std::string why = open_named(named, control, name, what, copy, source);
    if (why.empty()) return true;
    std::string comment;
    // With a copy in use, the name on the line was not what failed to open, so a misplaced name
    // cannot explain the failure.
    const int line = copy.empty() ? path_comment(control, comment) : 0;
    if (line == 0) {
        // Returns instead of stopping, so that the remaining lines and the other file are still
        // read and their mistakes reported in the same run.
        check.error(control, why);
        return false;
    }
    check.error_at(control.name() + ":" + std::to_string(line),
                   "a file-name line is missing here: \"" + comment +
                       "\" looks like a file name, but a line that begins with '.' or '/' is a "
                       "comment, so the file names were taken from the data lines after it "
                       "(line " +
                       std::to_string(control.line_number()) + ", \"" + name + "\", for the " +
                       what +
                       "); write the name without the leading '.' or '/' (it is looked "
                       "for in the working directory, then next to the run-control file)");
    // The later lines would be read out of step and bring a string of misleading errors. The
    // function has no return value after this, as stop() leaves by an exception.
    check.stop();
}

}  // namespace

// The shorter forms fill in defaults and pass on to the last one. Here the messages go with the
// local `check`, but the warnings survive in input.warnings.
void read_input(RunInput& input, const std::string& path) {
    InputCheck check;
    read_input(input, path, check);
}

void read_input(RunInput& input, const std::string& path, InputCheck& check) {
    std::vector<InputBytes> files;
    // The bytes of the files are collected and then dropped with the local vector.
    read_input(input, path, check, files);
}

void read_input(RunInput& input, const std::string& path, InputCheck& check,
                std::vector<InputBytes>& files, const NamedFileCopies& copies) {
    read_input(input, path, check, files, InputSource{nullptr, nullptr, copies});
}

// Does the work for all the forms. `files` receives the name and bytes of what was opened, in the
// order control file, parameter file, drug file; one that could not be opened is left out, so a
// position alone does not tell which file it is.
void read_input(RunInput& input, const std::string& path, InputCheck& check,
                std::vector<InputBytes>& files, const InputSource& source) {
    files.clear();
    // A layout per file that may be read, handed out in the order of `files`.
    FileLayout layouts[3];
    std::size_t kept = 0;
    // Has to be called before a file's values are read, as a layout set later would miss them. At
    // most three calls are made, one per element of `layouts`, and kept - 1 is then the file's
    // position in `files`.
    const auto keep = [&](InputFile& file) {
        files.push_back({file.name(), file.bytes()});
        if (source.layouts != nullptr) file.set_layout(&layouts[kept++]);
    };
    const auto hand_out = [&] {
        if (source.layouts == nullptr) return;
        // Moves just the layouts in use. It runs after the readers have finished, because the open
        // files point into the local array until then.
        source.layouts->assign(std::make_move_iterator(layouts),
                               std::make_move_iterator(layouts + kept));
    };
    // Cleared before anything can fail, so that a failed reading leaves no values of an earlier
    // one behind.
    input.run = RunControl{};
    input.params = Parameters{};
    input.drugs = DrugTable{};
    input.warnings.clear();
    // A caller may hand in a `check` that already has messages; those before this position do not
    // belong to this reading.
    const std::size_t messages_before = check.messages().size();
    // Whatever ends the reading, the warnings so far are kept.
    struct KeepWarnings {
        RunInput& input;
        const InputCheck& check;
        std::size_t from;
        // A destructor, so that it runs on a normal return and also when an exception leaves
        // read_input. Errors are passed over: they stay in `check`.
        ~KeepWarnings() {
            for (std::size_t i = from; i < check.messages().size(); ++i)
                if (!check.messages()[i].is_error)
                    input.warnings.push_back(check.messages()[i].text);
        }
    } keep_warnings{input, check, messages_before};
    InputFile control;
    const std::string why = open_from(control, path, source);
    if (!why.empty()) fail_to_open(path, why);
    keep(control);
    const auto warn_of_mark = [&check](const InputFile& file) {
        if (file.has_byte_order_mark())
            check.warning_at(file.name() + ":1",
                             "the file begins with a UTF-8 byte-order mark, which is skipped");
    };
    warn_of_mark(control);
    NamedFiles named;
    try {
        InputFile parameters;
        // Both names are taken from the control file before either named file is read, so a
        // missing file is reported even when the other one is full of mistakes.
        const bool parameters_open =
            read_file_name(control, check, parameters, input.run.parameter_file,
                           Field::parameter_file, "parameter file", source);
        if (parameters_open) {
            keep(parameters);
            warn_of_mark(parameters);
        }
        InputFile drugs;
        const bool drugs_open = read_file_name(control, check, drugs, input.run.drug_file,
                                               Field::drug_file, "drug file", source);
        if (drugs_open) {
            keep(drugs);
            warn_of_mark(drugs);
        }

        if (parameters_open) {
            try {
                // A stop inside this file is caught right here, so the drug file and the rest of
                // the control file still get checked; named.parameters then keeps its initial
                // value.
                named.parameters = read_parameter_file(parameters, check, input.params);
            } catch (const FileStopped&) {
            }
        }
        if (drugs_open) {
            try {
                read_drug_file(drugs, check, input.drugs);
                // Reached only when read_drug_file comes back without stopping; read_rounds checks
                // drug numbers on the strength of it.
                named.drugs = true;
            } catch (const FileStopped&) {
            }
        }
        // Comes last because the rounds need the drug table, and the population and age classes
        // need the parameters. `control` stands just after the two name lines by now.
        read_run_control(control, check, input.run, input.params, input.drugs, named);
    } catch (const FileStopped&) {
    }
    // Also reached after a stop, so the caller gets what was recorded up to that point.
    hand_out();
}

}  // namespace kes
