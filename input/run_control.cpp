// The run-control file: surveys, detailed output, vector control, treatment
// rounds, time span, initial population and survey classes; and read_input,
// which reads it together with the two files that it names.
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
#include "system/fatal.h"

namespace kes {

std::string month_date_text(int month) {
    static const char* const names[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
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
    std::vector<int> survey, vc, round;
    bool surveys_regular = false, rounds_regular = false;
    bool surveys_known = true, vc_known = true, rounds_known = true;  // all dates valid
};

std::string at_line(const InputFile& file, int line) {
    return file.name() + ":" + std::to_string(line);
}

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
    if (!line.valid(0)) return;
    if (!discrete_type_available(type)) {
        check.error(file, format_message("discrete distribution %d not (yet) available", type));
    } else if (type == 10) {
        check.error(file,
                    "discrete distribution 10 (a table) cannot be given here: this file has no "
                    "table block");
    } else if (type == 3 && line.valid(1) && !(run.smear_count_dist.param1 >= 1.0f)) {
        check.error(file, format_message("the number of trials (first parameter) %g of the "
                                         "smear-count distribution is below 1",
                                         static_cast<double>(run.smear_count_dist.param1)));
    }
}

void read_surveys(InputFile& file, InputCheck& check, RunControl& run, Places& places) {
    DataLine line;
    line.read(file, check, "the number of surveys, the cohort mode and the detail switch",
              {F::n_surveys, F::cohort_mode, F::detailed_output_on});
    // The lines that follow depend on the count.
    if (!line.valid(0)) check.stop();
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
        line.read(file, check, "the date and interval of the surveys",
                  {F::survey_year, F::survey_month, F::survey_interval}, " of the regular surveys");
        places.surveys_known = line.all_valid();
        const int year = line.whole(0), month = line.whole(1), interval = line.whole(2);
        // n is bounded by its domain.
        run.survey_month.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < run.survey_month.size(); ++i) {
            run.survey_month[i] =
                i == 0 ? month_number(year, month) : add_months(run.survey_month[i - 1], interval);
            places.survey.push_back(file.line_number());
        }
    } else {
        for (int i = 1; i <= n; ++i) {
            line.read(file, check, numbered("the date of survey", i),
                      {F::survey_year, F::survey_month}, numbered(" of survey", i));
            places.surveys_known = places.surveys_known && line.all_valid();
            run.survey_month.push_back(month_number(line.whole(0), line.whole(1)));
            places.survey.push_back(file.line_number());
        }
    }

    line.read(file, check, "the detailed-output columns",
              {F::dko_mf, F::dko_chr, F::dko_rw, F::dko_rl, F::dko_fw, F::dko_mw});
    run.dko_mf = line.whole(0);
    run.dko_chr = line.whole(1);
    run.dko_rw = line.whole(2);
    run.dko_rl = line.whole(3);
    run.dko_fw = line.whole(4);
    run.dko_mw = line.whole(5);
}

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
        line.read(file, check, numbered("vector-control period", i),
                  {F::vc_start_year, F::vc_start_month, F::vc_end_year, F::vc_end_month,
                   F::vc_percentage},
                  numbered(" of vector-control period", i));
        places.vc_known = places.vc_known && line.all_valid();
        // A percentage not given reduces nothing.
        run.vc_start.push_back(month_number(line.whole(0), line.whole(1)));
        run.vc_end.push_back(month_number(line.whole(2), line.whole(3)));
        run.vc_factor.push_back(
            static_cast<float>((100.0 - static_cast<double>(line.real(4))) * 0.01));
        places.vc.push_back(file.line_number());
    }
}

// A round's drug must be one of the drug file's; it is then marked used.
// Returns whether the drug could be checked and is in range.
bool check_drug(const InputFile& file, InputCheck& check, const RunControl& run,
                const DrugTable& drugs, bool drugs_known, int drug, const std::string& of_round) {
    if (!drugs_known) return false;
    if (drug < 1 || drug > drugs.n_drugs) {
        check.error(file, format_message("drug %d of %s outside 1..%d of %s", drug,
                                         of_round.c_str(), drugs.n_drugs, run.drug_file.c_str()));
        return false;
    }
    return true;
}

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
    if (n == 0) return;

    line.read(file, check, "the round schedule", {F::round_schedule});
    if (!line.valid(0)) check.stop();
    const int regular = line.whole(0);
    if (regular != 0) {
        // One coverage, drug and selection for all rounds.
        places.rounds_regular = true;
        line.read(file, check, "the coverage, drug and selection of the rounds",
                  {F::round_coverage, F::round_drug, F::round_selective}, " of the rounds");
        const float coverage = line.real(0);
        const int drug = line.whole(1), selective = line.whole(2);
        const bool drug_ok =
            line.valid(1) && check_drug(file, check, run, drugs, drugs_known, drug, "the rounds");
        line.read(file, check, "the date and interval of the rounds",
                  {F::round_year, F::round_month, F::round_interval}, " of the regular rounds");
        places.rounds_known = line.all_valid();
        const int year = line.whole(0), month = line.whole(1), interval = line.whole(2);
        // n is bounded by its domain.
        const auto size = static_cast<std::size_t>(n);
        run.round_month.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            run.round_month[i] =
                i == 0 ? month_number(year, month) : add_months(run.round_month[i - 1], interval);
        }
        places.round.assign(size, file.line_number());
        run.round_coverage.assign(size, coverage);
        run.round_drug.assign(size, drug);
        run.round_selective.assign(size, selective);
        run.n_drugs_used = 1;
        if (drug_ok) drugs.drug_slot[static_cast<std::size_t>(drug - 1)] = 1;
    } else {
        for (int i = 1; i <= n; ++i) {
            const std::string round = numbered("round", i);
            line.read(file, check, round,
                      {F::round_year, F::round_month, F::round_coverage, F::round_drug,
                       F::round_selective},
                      " of " + round);
            places.rounds_known = places.rounds_known && line.valid(0) && line.valid(1);
            const int drug = line.whole(3);
            const bool drug_ok =
                line.valid(3) && check_drug(file, check, run, drugs, drugs_known, drug, round);
            run.round_month.push_back(month_number(line.whole(0), line.whole(1)));
            run.round_coverage.push_back(line.real(2));
            run.round_drug.push_back(drug);
            run.round_selective.push_back(line.whole(4));
            places.round.push_back(file.line_number());
            if (!drug_ok) continue;
            int& slot = drugs.drug_slot[static_cast<std::size_t>(drug - 1)];
            if (slot == 0) {
                slot = 1;
                ++run.n_drugs_used;
            }
        }
    }

    // With drug memory a used drug's slot is its rank among the used drugs in
    // drug-file order: its place in every person's memory.
    if (drugs.keep_drug_memory != 0) {
        int rank = 0;
        for (int& slot : drugs.drug_slot) {
            if (slot != 0) slot = ++rank;
        }
    }
}

// The shares need not add up to 1: they are normalised in place (total over
// the men's classes, then the women's, in float) and rounded to counts.
void form_initial_population(const InputFile& file, InputCheck& check, RunControl& run,
                             Parameters& params) {
    float total = 0.0f;
    for (const std::size_t sex : {kMen, kWomen}) {
        for (const float share : params.initial_share[sex]) total += share;
    }
    if (!(total > 0.0f) || !std::isfinite(total)) {
        check.error(file, "the initial shares of " + run.parameter_file +
                              (total > 0.0f ? " add up to more than a 32-bit real holds"
                                            : " add up to 0: no initial population can be formed"));
        return;
    }
    for (const std::size_t sex : {kMen, kWomen}) {
        std::vector<float>& shares = params.initial_share[sex];
        std::vector<int>& counts = run.initial_count[sex];
        counts.assign(shares.size(), 0);
        for (std::size_t i = 0; i < shares.size(); ++i) {
            shares[i] = static_cast<float>(static_cast<double>(shares[i]) / total);
            counts[i] = static_cast<int>(
                std::trunc(run.initial_size * static_cast<double>(shares[i]) + 0.5));
        }
    }
}

void read_mf_classes(InputFile& file, InputCheck& check, RunControl& run) {
    DataLine line;
    line.read(file, check, "the number of mf-count classes", {F::n_mf_classes});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    run.n_mf_classes = n;
    run.mf_class_bound.clear();
    for (int i = 1; i <= n; ++i) {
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
        run.mf_class_bound.push_back(bound);
    }
    run.mf_class_bound.push_back(kClassSentinel);
}

void read_age_classes(InputFile& file, InputCheck& check, RunControl& run) {
    DataLine line;
    line.read(file, check, "the number of age classes", {F::n_age_classes});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    run.n_age_classes = n;
    run.age_class_bound.clear();
    run.std_weight.clear();
    long long weights = 0;
    for (int i = 1; i <= n; ++i) {
        // The weight may be left out: 100.
        line.read(file, check, numbered("age class", i), {F::age_class_bound, F::std_weight},
                  numbered("", i), 1);
        const int bound = line.whole(0);
        if (line.valid(0) && i > 1 && bound <= run.age_class_bound.back()) {
            check.error(file, format_message("age-class bound %d does not ascend from %d", bound,
                                             run.age_class_bound.back()));
        }
        run.age_class_bound.push_back(bound);
        run.std_weight.push_back(line.given(1) ? line.whole(1) : 100);
        weights += run.std_weight.back();
    }
    if (n > 0 && weights == 0) {
        check.warning(file,
                      "the weights of the age classes add up to 0: the report can give no "
                      "standardised figures");
    }
    run.age_class_bound.push_back(kClassSentinel);
}

// "the last 3 of the regular rounds are not held: they fall after the end of
// the run", to be followed by the end's date.
std::string beyond_the_end(const char* what, int n) {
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
    const int last = add_months(run.start_month, run.n_months);
    const std::string end_text = " (" + date_text(last) + ")";

    if (places.surveys_known) {
        int after_end = 0;
        for (std::size_t i = 0; i < run.survey_month.size(); ++i) {
            const int m = run.survey_month[i];
            const auto number = static_cast<int>(i) + 1;
            const std::string survey = numbered("survey", number) + " (" + date_text(m) + ")";
            const std::string place = at_line(file, places.survey[i]);
            if (i > 0 && m < run.survey_month[i - 1]) {
                check.warning_at(place, survey + " comes before survey " +
                                            std::to_string(number - 1) + ": it is not held");
            } else if (i > 0 && m == run.survey_month[i - 1]) {
                check.warning_at(place, survey + " falls in the month of survey " +
                                            std::to_string(number - 1) +
                                            ": the two are held as one");
            } else if (m > last) {
                if (places.surveys_regular) {
                    ++after_end;
                    continue;
                }
                check.warning_at(place, survey + " falls after the end of the run" + end_text +
                                            ": it is not held");
            }
        }
        if (after_end > 0) {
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
            if (run.vc_end[i] < run.vc_start[i]) {
                check.warning_at(place, period + " ends before it starts: it is never in force");
            } else if (run.vc_end[i] < first) {
                check.warning_at(place, period + " ends before the run starts: it has no effect");
            } else if (run.vc_start[i] > last) {
                check.warning_at(place, period + " starts after the end of the run" + end_text +
                                            ": it has no effect");
            } else if (i > 0 && run.vc_start[i] <= run.vc_end[i - 1]) {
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
                break;
            }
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
        if (after_end > 0) {
            check.warning_at(at_line(file, places.round.front()),
                             beyond_the_end("rounds", after_end) + end_text);
        }
    }
}

}  // namespace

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
    const bool start_known = line.valid(0);
    const int start_year = line.whole(0);
    run.start_month = static_cast<int>(12 * std::int64_t{start_year});
    // Only the first survey is compared, before any shift.
    if (start_known && places.surveys_known && run.n_surveys > 0 &&
        run.survey_month[0] <= run.start_month) {
        check.verbatim_error(place_of(file),
                             "\nstarting time simulation must be before first survey\n");
    }
    line.read(file, check, "the end year", {F::end_year});
    const bool end_known = line.valid(0);
    const int end_year = line.whole(0);
    run.n_months = subtract_months(static_cast<int>(12 * std::int64_t{end_year}), run.start_month);
    if (start_known && end_known && end_year < start_year) {
        check.error(
            file, format_message("end year %d is before the start year %d", end_year, start_year));
    }

    line.read(file, check, "the initial population size", {F::initial_size});
    run.initial_size = line.whole(0);
    if (named.parameters && line.valid(0)) form_initial_population(file, check, run, params);
    read_mf_classes(file, check, run);
    read_age_classes(file, check, run);
    const bool span_known = start_known && end_known && end_year >= start_year;
    if (span_known) warn_about_schedules(file, check, run, places);
    const bool population_formed = named.parameters && !run.initial_count[kMen].empty();
    read_programme_settings(file, check, run, span_known, population_formed ? &params : nullptr);

    // From here on month 0 is January of the start year.
    for (auto* months : {&run.survey_month, &run.vc_start, &run.vc_end, &run.round_month,
                         &run.programme.antigen_month, &run.programme.tas_month}) {
        for (int& m : *months) m = subtract_months(m, run.start_month);
    }
}

void read_run_control(InputFile& file, RunControl& run, Parameters& params, DrugTable& drugs) {
    InputCheck check;
    read_run_control(file, check, run, params, drugs, NamedFiles{true, true});
}

namespace {

// Opens a file named on the line that `control` read last: as given (from
// the working directory), else next to the run-control file. Returns false,
// after reporting where it was looked for, when it cannot be read.
bool open_named(InputFile& named, const InputFile& control, InputCheck& check,
                const std::string& name, const char* what, const std::string& copy) {
    if (!copy.empty()) {
        const std::string why = named.open(copy);
        if (why.empty()) return true;
        check.error(control, std::string("the copy ") + copy + " of the " + what + " \"" + name +
                                 "\" " + why);
        return false;
    }
    std::string why = named.open(name);
    if (why.empty()) return true;
    std::string looked = "looked for as \"" + name + "\"";
    const std::filesystem::path dir = std::filesystem::path(control.name()).parent_path();
    const std::filesystem::path given(name);
    if (why == "does not exist" && !dir.empty() && dir != "." && given.is_relative() &&
        !name.empty()) {
        const std::string beside = (dir / given).string();
        why = named.open(beside);
        if (why.empty()) return true;
        looked += " and as \"" + beside + "\"";
    }
    if (why == "does not exist") {
        check.error(control,
                    std::string("the ") + what + " \"" + name + "\" does not exist: " + looked);
    } else {
        check.error(control, std::string("the ") + what + " " + named.name() + " " + why);
    }
    return false;
}

}  // namespace

void read_input(RunInput& input, const std::string& path) {
    InputCheck check;
    read_input(input, path, check);
}

void read_input(RunInput& input, const std::string& path, InputCheck& check) {
    std::vector<InputBytes> files;
    read_input(input, path, check, files);
}

void read_input(RunInput& input, const std::string& path, InputCheck& check,
                std::vector<InputBytes>& files, const NamedFileCopies& copies) {
    files.clear();
    const auto keep = [&files](const InputFile& file) {
        files.push_back({file.name(), file.bytes()});
    };
    input.run = RunControl{};
    input.params = Parameters{};
    input.drugs = DrugTable{};
    std::string line;
    InputFile control(path);
    keep(control);
    NamedFiles named;
    try {
        require_data_line(control, check, line, "the parameter file name");
        input.run.parameter_file = line;
        InputFile parameters;
        const bool parameters_open =
            open_named(parameters, control, check, input.run.parameter_file, "parameter file",
                       copies.parameter_file);
        if (parameters_open) keep(parameters);
        require_data_line(control, check, line, "the drug file name");
        input.run.drug_file = line;
        InputFile drugs;
        const bool drugs_open =
            open_named(drugs, control, check, input.run.drug_file, "drug file", copies.drug_file);
        if (drugs_open) keep(drugs);

        if (parameters_open) {
            try {
                named.parameters = read_parameter_file(parameters, check, input.params);
            } catch (const FileStopped&) {
            }
        }
        if (drugs_open) {
            try {
                read_drug_file(drugs, check, input.drugs);
                named.drugs = true;
            } catch (const FileStopped&) {
            }
        }
        read_run_control(control, check, input.run, input.params, input.drugs, named);
    } catch (const FileStopped&) {
    }
}

}  // namespace kes
