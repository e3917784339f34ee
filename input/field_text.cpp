/*
 * Turns the value that a run holds for a field back into text, so that two inputs can be compared
 * field by field and messages can quote them. field_text picks the member of RunInput in one
 * switch and passes it to small formatters, which write their numbers through the two value_text
 * overloads; the fields of a drug take a second switch in drug_text once the index is checked.
 * Values that the input's own switches make ineffective come out as fixed phrases instead of
 * numbers. field_title builds a field's name for messages from its table entry. Nothing here keeps
 * state between calls.
 */
#include "input/field_text.h"

#include <charconv>
#include <vector>

namespace kes {
namespace {

// One name for both number types lets list() format vectors of float and of int with the same
// code. A double argument fits neither overload better than the other and does not compile, so
// none is narrowed unnoticed.
std::string num(float v) { return value_text(v); }
std::string num(int v) { return value_text(v); }

// The separator goes before a value whenever text already exists, which works because num() never
// gives empty text: {15, 80} becomes "15, 80". An empty vector gives "none", so it differs from a
// list that holds a single 0.
template <class T>
std::string list(const std::vector<T>& values) {
    if (values.empty()) return "none";
    std::string text;
    for (const T& v : values) text += (text.empty() ? "" : ", ") + num(v);
    return text;
}

// Writes the record whole, whatever its type: a parameter that the type does not use still
// appears, and two records that differ only there give different texts.
std::string distribution(const ContinuousDistribution& d) {
    std::string text = "type " + num(d.type) + ", mean " + num(d.mean) + ", offset " +
                       num(d.offset) + ", bounds " + num(d.lower) + " to " + num(d.upper) +
                       ", parameters " + num(d.param1) + ", " + num(d.param2) + ", " +
                       num(d.param3) + ", " + num(d.param4);
    // Only type 10 has rows to show. The loop ends with the shorter of the two vectors, so unequal
    // lengths cannot read past either; n_rows is printed as it stands and does not steer the loop.
    // Values 1 and 3 with 0.4 and 1 give ", table of 2 rows: 1 (0.4) 3 (1)".
    if (d.type == 10) {
        text += ", table of " + num(d.n_rows) + " rows:";
        for (std::size_t i = 0; i < d.values.size() && i < d.cum_probs.size(); ++i)
            text += " " + num(d.values[i]) + " (" + num(d.cum_probs[i]) + ")";
    }
    return text;
}

std::string function(const ResponseFunction& f) {
    return "type " + num(f.type) + ", parameters " + num(f.param1) + ", " + num(f.param2) + ", " +
           num(f.param3) + ", " + num(f.param4);
}

// kNoAgeLimit is a marker, not an age: printed as a number it would read like a real upper limit.
std::string age_limit(int max) { return max == kNoAgeLimit ? "no limit" : num(max); }

// Lists one end of every age range, the upper one when `upper` is set. Ranges of 5 without limit
// and 10 to 15 give "5, 10" for the lower ends and "no limit, 15" for the upper ones; without
// ranges both give "none".
std::string round_ages(const ProgrammeSettings& p, bool upper) {
    std::string text;
    for (const AgeRange& a : p.round_ages)
        text += (text.empty() ? "" : ", ") + (upper ? age_limit(a.max) : num(a.min));
    return text.empty() ? "none" : text;
}

// These shares are held as whole parts per million, so the text is exact and needs no rounding: a
// share of 0.02 reads "20000 per million".
std::string ppm(int v) { return num(v) + " per million"; }

// One fixed phrase for every value without effect: two inputs that differ only in such a value
// give equal texts.
constexpr const char* kNotUsed = "not used";

const char* place_name(FieldPlace place) {
    // Programme settings are lines of the run-control file, so both places share a name here. The
    // switch has no default, which lets a compiler that warns about unhandled enumerators point at
    // a new place.
    switch (place) {
    case FieldPlace::run_control:
    case FieldPlace::programme:
        return "run-control file";
    case FieldPlace::parameters:
        return "parameter file";
    case FieldPlace::drugs:
        return "drug file";
    case FieldPlace::distribution:
        return "distribution line";
    case FieldPlace::function:
        return "response-function line";
    case FieldPlace::seed_file:
        return "seed file";
    }
    return "";
}

// The text of a field of one drug.
std::string drug_text(const DrugProfile& d, Field field) {
    // Expects one of the fields from drug_name to sterile_months, the group that field_text sends
    // here. A new field of a drug needs a case in both switches: here the default would answer ""
    // for it.
    switch (field) {
    case Field::drug_name:
        return d.name;
    case Field::kill_p_full:
        return num(d.kill_p_full);
    case Field::kill_p_none:
        return num(d.kill_p_none);
    case Field::kill_dist:
        return distribution(d.kill_dist);
    case Field::kill_males:
        return num(d.kill_males);
    case Field::fecundity_p_full:
        return num(d.fecundity_p_full);
    case Field::fecundity_p_none:
        return num(d.fecundity_p_none);
    case Field::fecundity_dist:
        return distribution(d.fecundity_dist);
    case Field::mf_kill_p_full:
        return num(d.mf_kill_p_full);
    case Field::mf_kill_p_none:
        return num(d.mf_kill_p_none);
    case Field::mf_kill_dist:
        return distribution(d.mf_kill_dist);
    case Field::sterile_months:
        return num(d.sterile_months);
    default:
        return "";
    }
}

}  // namespace

// to_chars without a format or precision writes the shortest digits that read back as the same
// float, whatever the locale: 0.9f gives "0.9", not the 0.89999997... it holds. It writes no
// terminating zero, so the string is built from the start of the buffer and the returned end. 32
// characters are more than the longest float text needs.
std::string value_text(float value) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string value_text(int value) { return std::to_string(value); }

// A comparison of positions, so it rests on the order of the enumerators: the fields of one drug
// must stand together from drug_name to sterile_months. sterile_drug comes after them and is not
// one of them. An enumerator put in between counts as a drug's field and needs its case in
// drug_text.
bool of_each_drug(Field field) {
    return field >= Field::drug_name && field <= Field::sterile_months;
}

// Some labels carry their article already, so "the " is added only where it is missing: both "mf
// survival" and "the worm lifespan" end up with exactly one. The latter gives "the worm lifespan
// (worm_lifespan_dist, parameter file)".
std::string field_title(Field field) {
    const FieldEntry& e = field_entry(field);
    const std::string label = e.label;
    return (label.starts_with("the ") ? label : "the " + label) + " (" + e.name + ", " +
           place_name(e.place) + ")";
}

// `drug` matters only for the fields of one drug; the others ignore it.
std::string field_text(const RunInput& input, Field field, std::size_t drug) {
    const RunControl& r = input.run;
    const ProgrammeSettings& g = r.programme;
    const Parameters& p = input.params;
    const DrugTable& d = input.drugs;
    const bool stop = g.stop_on != 0;
    // With the detailed output off, all six column switches give the same phrase, whatever they
    // hold, since no file is written that they could shape.
    const auto columns = [&r](int on) {
        return r.detailed_output_on != 0 ? num(on) : "not written";
    };
    // Wraps each value of the rule that stops MDA. It returns a string of its own, not a
    // reference, so the temporaries passed to it may end with the call.
    const auto stopping = [stop](const std::string& text) { return stop ? text : "no stop_mda"; };
    switch (field) {
    // ---- run-control file
    case Field::parameter_file:
        return r.parameter_file;
    case Field::drug_file:
        return r.drug_file;
    case Field::smear_type:
        return num(r.smear_count_dist.type);
    case Field::smear_param1:
        return num(r.smear_count_dist.param1);
    case Field::smear_param2:
        return num(r.smear_count_dist.param2);
    case Field::blood_volume:
        return num(r.blood_volume);
    case Field::n_surveys:
        return num(r.n_surveys);
    case Field::cohort_mode:
        return num(r.cohort_mode);
    case Field::detailed_output_on:
        return num(r.detailed_output_on);
    // The schedules and the dates are held as the month numbers they give.
    case Field::survey_schedule:
    case Field::survey_year:
    case Field::survey_month:
    case Field::survey_interval:
        // Four fields share the list of months, so a change of any of them shows under all four. A
        // regular schedule and single lines that lead to the same months give the same text, and
        // so count as equal.
        return list(r.survey_month);
    case Field::dko_mf:
        return columns(r.dko_mf);
    case Field::dko_chr:
        return columns(r.dko_chr);
    case Field::dko_rw:
        return columns(r.dko_rw);
    case Field::dko_rl:
        return columns(r.dko_rl);
    case Field::dko_fw:
        return columns(r.dko_fw);
    case Field::dko_mw:
        return columns(r.dko_mw);
    case Field::n_vc_periods:
        return num(r.n_vc_periods);
    case Field::vc_start_year:
    case Field::vc_start_month:
        return list(r.vc_start);
    case Field::vc_end_year:
    case Field::vc_end_month:
        return list(r.vc_end);
    case Field::vc_percentage:
        // The text shows the factor that is held, not the percentage that was read: by the formula
        // in the field table a percentage of 75 stands here as a factor of 0.25.
        return list(r.vc_factor);
    case Field::n_rounds:
        return num(r.n_rounds);
    case Field::compliance_mode:
        return num(r.compliance_mode);
    case Field::round_schedule:
    case Field::round_year:
    case Field::round_month:
    case Field::round_interval:
        return list(r.round_month);
    case Field::round_coverage:
        return list(r.round_coverage);
    case Field::round_drug:
        return list(r.round_drug);
    case Field::round_selective:
        return list(r.round_selective);
    case Field::start_year:
        // Month numbers count from January of year 0, so dividing by 12 gives the year back: a
        // start in 1990 is month 23880, and 23880 / 12 = 1990.
        return num(r.start_month / 12);
    case Field::end_year:
        // The end is not held itself but follows from start and length: 23880 + 240 months =
        // 24120, and 24120 / 12 = 2010.
        return num((r.start_month + r.n_months) / 12);
    case Field::initial_size:
        return num(r.initial_size);
    case Field::n_mf_classes:
        return num(r.n_mf_classes);
    case Field::mf_class_bound:
        return list(r.mf_class_bound);
    case Field::n_age_classes:
        return num(r.n_age_classes);
    case Field::age_class_bound:
        return list(r.age_class_bound);
    case Field::std_weight:
        return list(r.std_weight);
    // ---- programme settings
    case Field::treat_ages_min:
        return num(g.treat_ages.min);
    case Field::treat_ages_max:
        return age_limit(g.treat_ages.max);
    case Field::round_ages_round:
    case Field::round_ages_min:
        return round_ages(g, false);
    case Field::round_ages_max:
        return round_ages(g, true);
    case Field::antigen_sensitivity:
        return num(g.antigen_sensitivity);
    case Field::antigen_specificity:
        return num(g.antigen_specificity);
    case Field::antigen_at_surveys:
        return num(g.antigen_at_surveys);
    case Field::antigen_survey_year:
    case Field::antigen_survey_month:
        return list(g.antigen_month);
    case Field::antigen_ages_min:
        return num(g.antigen_ages.min);
    case Field::antigen_ages_max:
        return age_limit(g.antigen_ages.max);
    case Field::tas_year:
    case Field::tas_month:
        return list(g.tas_month);
    case Field::tas_ages_min:
        return num(g.tas_ages.min);
    case Field::tas_ages_max:
        return age_limit(g.tas_ages.max);
    case Field::tas_sample:
        return num(g.tas_sample);
    // A TAS passes by one rule: the values of the others are not used.
    case Field::tas_cutoff:
        return g.tas_rule == TasRule::cutoff ? num(g.tas_cutoff) : kNotUsed;
    case Field::tas_threshold:
        // This threshold and that of the design share one member, tas_threshold_ppm; the rule
        // decides which of the two fields shows it. Under the designed rule with 20000,
        // tas_design_threshold reads "20000 per million" and this one "not used".
        return g.tas_rule == TasRule::share ? ppm(g.tas_threshold_ppm) : kNotUsed;
    case Field::tas_design_threshold:
        return g.tas_rule == TasRule::designed ? ppm(g.tas_threshold_ppm) : kNotUsed;
    case Field::tas_design_effect:
        return g.tas_rule == TasRule::designed ? num(g.tas_design_effect) : kNotUsed;
    // From here to tas3_after each value belongs to the stopping rule and goes through stopping().
    // The TAS fields above do not, because a TAS on a given date uses them without any such rule.
    case Field::stop_rounds:
        return stopping(num(g.stop_rounds));
    case Field::stop_coverage:
        return stopping(ppm(g.stop_coverage_ppm));
    case Field::stop_retry_rounds:
        return stopping(num(g.stop_retry_rounds));
    case Field::pretas_test:
        return stopping(g.pretas_test == PreTasTest::mf ? "mf" : "antigen");
    case Field::pretas_threshold:
        return stopping(ppm(g.pretas_threshold_ppm));
    case Field::pretas_ages_min:
        return stopping(num(g.pretas_ages.min));
    case Field::pretas_ages_max:
        return stopping(age_limit(g.pretas_ages.max));
    case Field::pretas_sample:
        return stopping(num(g.pretas_sample));
    case Field::restart_rounds:
        return stopping(num(g.restart_rounds));
    case Field::tas_delay:
        return stopping(num(g.tas_delay));
    case Field::tas2_after:
        return stopping(num(g.tas2_after));
    case Field::tas3_after:
        return stopping(num(g.tas3_after));
    // ---- parameter file
    case Field::n_lt_classes:
        return num(p.n_lt_classes);
    case Field::lt_age:
        return list(p.lt_age);
    case Field::lt_cum_death:
        return list(p.lt_cum_death);
    case Field::fertility:
        return list(p.fertility);
    case Field::initial_share_men:
        return list(p.initial_share[kMen]);
    case Field::initial_share_women:
        return list(p.initial_share[kWomen]);
    case Field::warmup_infection_rate:
        return num(p.warmup_infection_rate);
    case Field::exposure_by_function:
        return num(p.exposure_by_function);
    case Field::age_exposure_fn_men:
        return function(p.age_exposure_fn[kMen]);
    case Field::age_exposure_fn_women:
        return function(p.age_exposure_fn[kWomen]);
    case Field::age_exposure_men:
        return list(p.age_exposure_table[kMen]);
    case Field::age_exposure_women:
        return list(p.age_exposure_table[kWomen]);
    case Field::exposure_dist_men:
        return distribution(p.exposure_dist_men);
    case Field::exposure_dist_women:
        return distribution(p.exposure_dist_women);
    case Field::establishment_ratio:
        return num(p.establishment_ratio);
    case Field::worm_lifespan_dist:
        return distribution(p.worm_lifespan_dist);
    case Field::prepatent_dist:
        return distribution(p.prepatent_dist);
    case Field::mating_required:
        return num(p.mating_required);
    case Field::mf_production_scale:
        return num(p.mf_production_scale);
    case Field::mf_production_dist:
        return distribution(p.mf_production_dist);
    case Field::mf_survival:
        return num(p.mf_survival);
    case Field::larval_immunity_on:
        return num(p.larval_immunity_on);
    case Field::larval_immunity_halflife_dist:
        return distribution(p.larval_immunity_halflife_dist);
    case Field::larval_immunity_fn:
        return function(p.larval_immunity_fn);
    case Field::larval_immune_factor_dist:
        return distribution(p.larval_immune_factor_dist);
    case Field::inherit_larval_immunity:
        return num(p.inherit_larval_immunity);
    case Field::worm_immunity_on:
        return num(p.worm_immunity_on);
    case Field::worm_immunity_halflife_dist:
        return distribution(p.worm_immunity_halflife_dist);
    case Field::worm_immunity_fn:
        return function(p.worm_immunity_fn);
    case Field::worm_immune_factor_dist:
        return distribution(p.worm_immune_factor_dist);
    case Field::inherit_worm_immunity:
        return num(p.inherit_worm_immunity);
    case Field::hydrocele_threshold_dist:
        return distribution(p.hydrocele_threshold_dist);
    case Field::lymphoedema_threshold_dist:
        return distribution(p.lymphoedema_threshold_dist);
    case Field::biting_rate:
        return num(p.biting_rate);
    case Field::vector_uptake_fn:
        return function(p.vector_uptake_fn);
    case Field::transmission_factor:
        return num(p.transmission_factor);
    // ---- drug file
    case Field::n_drugs:
        return num(d.n_drugs);
    case Field::keep_drug_memory:
        return num(d.keep_drug_memory);
    case Field::drug_name:
    case Field::kill_p_full:
    case Field::kill_p_none:
    case Field::kill_dist:
    case Field::kill_males:
    case Field::fecundity_p_full:
    case Field::fecundity_p_none:
    case Field::fecundity_dist:
    case Field::mf_kill_p_full:
    case Field::mf_kill_p_none:
    case Field::mf_kill_dist:
    case Field::sterile_months:
        // The index is checked here, so drug_text gets a reference to an element that exists. With
        // two drugs, indexes 0 and 1 give texts and 2 gives "", which also lets inputs with
        // different numbers of drugs be compared.
        return drug < d.drugs.size() ? drug_text(d.drugs[drug], field) : "";
    case Field::sterile_drug:  // which drug a line is for: its months are the drug's field
        return "";
    // ---- the values of distribution and function lines, and the seed,
    // which a run's input does not hold
    case Field::dist_offset:
    case Field::dist_lower:
    case Field::dist_upper:
    case Field::dist_type:
    case Field::dist_mean:
    case Field::dist_param1:
    case Field::dist_param2:
    case Field::dist_param3:
    case Field::dist_param4:
    case Field::table_rows:
    case Field::table_value:
    case Field::table_probability:
    case Field::fn_type:
    case Field::fn_param1:
    case Field::fn_param2:
    case Field::fn_param3:
    case Field::fn_param4:
    case Field::seed:
        return "";
    }
    // Reached only with a value that has no case above; the switch has no default, so that
    // compilers can warn about a field that lacks one.
    return "";
}

}  // namespace kes
