#include "state/branch_point.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "model/calendar.h"
#include "model/model_options.h"

namespace kes {
namespace {

// The shortest text that reads back as the same float.
std::string num(float v) {
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string num(int v) { return std::to_string(v); }

template <class T>
std::string list(const std::vector<T>& values) {
    if (values.empty()) return "none";
    std::string text;
    for (const T& v : values) text += (text.empty() ? "" : ", ") + num(v);
    return text;
}

std::string distribution(const ContinuousDistribution& d) {
    std::string text = "type " + num(d.type) + ", mean " + num(d.mean) + ", offset " +
                       num(d.offset) + ", bounds " + num(d.lower) + " to " + num(d.upper) +
                       ", parameters " + num(d.param1) + ", " + num(d.param2) + ", " +
                       num(d.param3) + ", " + num(d.param4);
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

std::string smear(const DiscreteDistribution& d) {
    return "type " + num(d.type) + ", parameters " + num(d.param1) + ", " + num(d.param2);
}

std::string yes_no(int v) { return v != 0 ? "on" : "off"; }

std::string ages(const AgeRange& a) {
    if (a.max == kNoAgeLimit) return num(a.min) + " and over";
    return num(a.min) + " to " + num(a.max);
}

std::string ppm(int v) { return num(v) + " per million"; }

class Settings {
public:
    explicit Settings(std::vector<BranchSetting>& out) : out_(out) {}
    void add(const std::string& what, const std::string& value) {
        out_.push_back(BranchSetting{-1, what, value});
    }

private:
    std::vector<BranchSetting>& out_;
};

// The programme's settings that its surveys and the stopping rule read
// whenever they act (the ages of each round go with the round's event).
void programme_settings(Settings& s, const ProgrammeSettings& p) {
    const auto prog = [&](const char* what, const std::string& value) {
        s.add(std::string(what) + " (run-control file)", value);
    };
    prog("the antigen test's sensitivity", num(p.antigen_sensitivity));
    prog("the antigen test's specificity", num(p.antigen_specificity));
    prog("the antigen tests at the surveys", yes_no(p.antigen_at_surveys));
    prog("the ages of the antigen tests", ages(p.antigen_ages));
    prog("the TAS ages", ages(p.tas_ages));
    prog("the TAS sample", num(p.tas_sample));
    prog("the TAS rule", p.tas_rule == TasRule::designed ? "WHO's design"
                         : p.tas_rule == TasRule::cutoff ? "a cut-off"
                                                         : "a share of the tested");
    prog("the TAS cut-off", num(p.tas_cutoff));
    prog("the TAS threshold", ppm(p.tas_threshold_ppm));
    prog("the TAS design effect", num(p.tas_design_effect));
    prog("the stopping rule", yes_no(p.stop_on));
    prog("the effective rounds before the first pre-TAS", num(p.stop_rounds));
    prog("the coverage of an effective round", ppm(p.stop_coverage_ppm));
    prog("the effective rounds after a failed pre-TAS or TAS", num(p.stop_retry_rounds));
    prog("the pre-TAS test", p.pretas_test == PreTasTest::mf ? "mf" : "antigen");
    prog("the pre-TAS threshold", ppm(p.pretas_threshold_ppm));
    prog("the months from a passed pre-TAS to TAS 1", num(p.tas_delay));
    prog("the months from TAS 1 to TAS 2", num(p.tas2_after));
    prog("the months from TAS 2 to TAS 3", num(p.tas3_after));
}

void parameter_settings(Settings& s, const Parameters& p) {
    const auto par = [&](const char* what, const std::string& value) {
        s.add(std::string(what) + " (parameter file)", value);
    };
    par("the number of life-table classes", num(p.n_lt_classes));
    par("the life-table ages", list(p.lt_age));
    par("the cumulative death probabilities", list(p.lt_cum_death));
    par("the fertility", list(p.fertility));
    par("the initial shares of men", list(p.initial_share[kMen]));
    par("the initial shares of women", list(p.initial_share[kWomen]));
    par("the warm-up infection rate", num(p.warmup_infection_rate));
    par("the age-exposure switch", num(p.exposure_by_function));
    par("the men's age-exposure function", function(p.age_exposure_fn[kMen]));
    par("the women's age-exposure function", function(p.age_exposure_fn[kWomen]));
    par("the men's exposure by age", list(p.age_exposure_table[kMen]));
    par("the women's exposure by age", list(p.age_exposure_table[kWomen]));
    par("the men's exposure distribution", distribution(p.exposure_dist_men));
    par("the women's exposure distribution", distribution(p.exposure_dist_women));
    par("the establishment ratio", num(p.establishment_ratio));
    par("the worm lifespan distribution", distribution(p.worm_lifespan_dist));
    par("the prepatent period distribution", distribution(p.prepatent_dist));
    par("the mating switch", num(p.mating_required));
    par("the mf production scale", num(p.mf_production_scale));
    par("the mf production distribution", distribution(p.mf_production_dist));
    par("the mf survival", num(p.mf_survival));
    par("the larval immunity switch", num(p.larval_immunity_on));
    par("the larval immunity half-life distribution",
        distribution(p.larval_immunity_halflife_dist));
    par("the larval immunity function", function(p.larval_immunity_fn));
    par("the larval immune factor distribution", distribution(p.larval_immune_factor_dist));
    par("the larval immunity inheritance switch", num(p.inherit_larval_immunity));
    par("the worm immunity switch", num(p.worm_immunity_on));
    par("the worm immunity half-life distribution", distribution(p.worm_immunity_halflife_dist));
    par("the worm immunity function", function(p.worm_immunity_fn));
    par("the worm immune factor distribution", distribution(p.worm_immune_factor_dist));
    par("the worm immunity inheritance switch", num(p.inherit_worm_immunity));
    par("the hydrocele threshold distribution", distribution(p.hydrocele_threshold_dist));
    par("the lymphoedema threshold distribution", distribution(p.lymphoedema_threshold_dist));
    par("the biting rate", num(p.biting_rate));
    par("the vector uptake function", function(p.vector_uptake_fn));
    par("the transmission factor", num(p.transmission_factor));
}

void drug_settings(Settings& s, const DrugTable& drugs, const std::set<int>& given) {
    for (const int number : given) {
        const DrugProfile& d = drugs.drugs[static_cast<std::size_t>(number - 1)];
        const std::string of = " of drug " + num(number) + " (drug file)";
        s.add("the name" + of, d.name);
        s.add("the kill probabilities (full, none)" + of,
              num(d.kill_p_full) + ", " + num(d.kill_p_none));
        s.add("the kill distribution" + of, distribution(d.kill_dist));
        s.add("the male-kill switch" + of, num(d.kill_males));
        s.add("the fecundity probabilities (full, none)" + of,
              num(d.fecundity_p_full) + ", " + num(d.fecundity_p_none));
        s.add("the fecundity distribution" + of, distribution(d.fecundity_dist));
        s.add("the mf-kill probabilities (full, none)" + of,
              num(d.mf_kill_p_full) + ", " + num(d.mf_kill_p_none));
        s.add("the mf-kill distribution" + of, distribution(d.mf_kill_dist));
    }
}

}  // namespace

BranchPoint branch_point(const Model& model, int month) {
    const RunControl& run = model.run;
    BranchPoint point;
    point.month = month;
    Settings s(point.settings);

    // What makes the population: everything of the parameter file, the
    // start and the initial size.
    s.add("the start year (run-control file)", num(run.start_month / kMonthsPerYear));
    s.add("the initial population size (run-control file)", num(run.initial_size));
    parameter_settings(s, model.params);

    // The calendar month by month, on a model of its own with this run's lists.
    Model cal;
    cal.run = run;
    start_calendar(cal);
    std::map<int, std::vector<std::string>> events;
    bool examined = false;
    bool surveyed = false;
    bool rounds_held = false;
    bool own_dates = false;  // the programme's own antigen surveys and TAS
    const ProgrammeSettings& programme = run.programme;
    std::set<int> drugs_given;
    int vc_from = -1;  // the vector control in force since vc_from, with vc_factor
    float vc_factor = 0.0f;
    const auto end_vc = [&](int last) {
        if (vc_from < 0) return;
        events[vc_from].push_back("vector control until " +
                                  year_month_text(run.start_month + last) + " (bites x " +
                                  num(vc_factor) + ")");
        vc_from = -1;
    };
    for (int m = 0; m <= month; ++m) {
        cal.clock.month = m;
        set_month_flags(cal);
        const MonthFlags& f = cal.flags;
        if (f.write_survey_record) {
            std::string survey = "survey " + num(cal.calendar.surveys_done);
            if (f.first_survey || f.last_survey)
                survey += f.first_survey && f.last_survey ? " (the first and the last)"
                          : f.first_survey                ? " (the first)"
                                                          : " (the last)";
            events[m].push_back(survey);
        } else if (f.examine_now) {
            events[m].push_back("the examination of the run's last month");
        }
        examined = examined || f.examine_now != 0;
        surveyed = surveyed || f.write_survey_record != 0;
        const float factor = f.vector_control_now
                                 ? run.vc_factor[static_cast<std::size_t>(cal.calendar.vc_index)]
                                 : 0.0f;
        if (vc_from >= 0 && (!f.vector_control_now || factor != vc_factor)) end_vc(m - 1);
        if (f.vector_control_now && vc_from < 0) {
            vc_from = m;
            vc_factor = factor;
        }
        if (f.treat_now) {
            const auto r = static_cast<std::size_t>(cal.calendar.round_index);
            std::string round = "round " + num(cal.calendar.round_index + 1) + " (coverage " +
                                num(run.round_coverage[r]) + ", drug " + num(run.round_drug[r]) +
                                (run.round_selective[r] != 0 ? ", selective" : ", not selective");
            if (programme.eligibility_on) round += ", ages " + ages(programme.round_ages[r]);
            events[m].push_back(round + ")");
            drugs_given.insert(run.round_drug[r]);
            ++cal.calendar.round_index;
            rounds_held = true;
        }
        if (programme.given) {
            const auto on = [m](const std::vector<int>& months) {
                return std::find(months.begin(), months.end(), m) != months.end();
            };
            if (on(programme.antigen_month)) events[m].push_back("an antigen survey");
            if (on(programme.tas_month)) events[m].push_back("a TAS");
            own_dates = own_dates || on(programme.antigen_month) || on(programme.tas_month);
        }
    }
    end_vc(month);
    for (const auto& [m, what] : events) {
        std::string text;
        for (const std::string& e : what) text += (text.empty() ? "" : " and ") + e;
        point.settings.push_back(BranchSetting{m, year_month_text(run.start_month + m), text});
    }
    point.calendar = cal.calendar;

    // What the examinations, rounds and the programme's surveys held so far used.
    // A survey is the programme's when it tests antigen, or when the
    // stopping rule may hold a pre-TAS at it before any round.
    const bool survey_used =
        programme.antigen_at_surveys != 0 || (programme.stop_on != 0 && programme.stop_rounds <= 0);
    point.programme_used =
        programme.given && (rounds_held || own_dates || (surveyed && survey_used));
    s.add("the programme's settings (run-control file)",
          point.programme_used ? "used before the branch point" : "not used before it");
    if (point.programme_used) programme_settings(s, programme);
    if (examined || point.programme_used) {
        const auto rc = [&](const char* what, const std::string& value) {
            s.add(std::string(what) + " (run-control file)", value);
        };
        rc("the smear count distribution", smear(run.smear_count_dist));
        rc("the blood volume", num(run.blood_volume));
        rc("the cohort mode", num(run.cohort_mode));
        rc("the age classes' upper ages", list(run.age_class_bound));
        rc("the mf-count classes' lowest counts", list(run.mf_class_bound));
        rc("the detailed output file", yes_no(run.detailed_output_on));
        if (run.detailed_output_on != 0)
            rc("the detailed output columns (mf, chr, Rw, Rl, fw, mw)",
               list(std::vector<int>{run.dko_mf, run.dko_chr, run.dko_rw, run.dko_rl, run.dko_fw,
                                     run.dko_mw}));
    }
    if (!drugs_given.empty()) {
        s.add("the compliance mode (run-control file)", num(run.compliance_mode));
        s.add("the drug-memory switch (drug file)", num(model.drugs.keep_drug_memory));
        drug_settings(s, model.drugs, drugs_given);
    }
    return point;
}

std::string first_difference(const BranchPoint& saved, const BranchPoint& here,
                             const std::string& here_name, const std::string& there) {
    const std::size_t n = std::min(saved.settings.size(), here.settings.size());
    for (std::size_t i = 0; i < n; ++i) {
        const BranchSetting& a = saved.settings[i];
        const BranchSetting& b = here.settings[i];
        if (a.month >= 0 || b.month >= 0) {
            // Events of the calendar: the earlier month of the two is where they part.
            if (a.month == b.month && a.value == b.value) continue;
            if (a.month == b.month)
                return "in " + b.what + " " + here_name + " has " + b.value + ", and " + there +
                       " had " + a.value;
            if (b.month >= 0 && (a.month < 0 || b.month < a.month))
                return "in " + b.what + " " + here_name + " has " + b.value + ", and " + there +
                       " had nothing";
            return "in " + a.what + " " + here_name + " has nothing, and " + there + " had " +
                   a.value;
        }
        if (a.what != b.what)
            return b.what + " is " + b.value + " in " + here_name + ", and " + there +
                   " has no such setting";
        if (a.value != b.value)
            return a.what + " is " + b.value + " in " + here_name + ", and " + a.value + " in " +
                   there;
    }
    if (saved.settings.size() != here.settings.size()) {
        const bool more_here = here.settings.size() > n;
        const BranchSetting& extra = more_here ? here.settings[n] : saved.settings[n];
        return extra.what + " (" + extra.value + ") is set in " + (more_here ? here_name : there) +
               " but not in " + (more_here ? there : here_name);
    }
    const Calendar& a = saved.calendar;
    const Calendar& b = here.calendar;
    if (a.surveys_done != b.surveys_done)
        return "the survey list of " + here_name + " has " + num(b.surveys_done) +
               " entries up to the branch point, and that of " + there + " " + num(a.surveys_done);
    if (a.round_index != b.round_index)
        return here_name + " has held " + num(b.round_index) + " rounds by the branch point, and " +
               there + " " + num(a.round_index);
    if (a.vc_index != b.vc_index)
        return "the vector-control period at the branch point is number " + num(b.vc_index + 1) +
               " in " + here_name + ", and number " + num(a.vc_index + 1) + " in " + there;
    return "";
}

void write_branch_point(StateWriter& w, const BranchPoint& point) {
    w.i32(point.month);
    w.u32(static_cast<std::uint32_t>(point.settings.size()));
    for (const BranchSetting& s : point.settings) {
        w.i32(s.month);
        w.text(s.what);
        w.text(s.value);
    }
    w.i32(point.calendar.surveys_done);
    w.i32(point.calendar.vc_index);
    w.i32(point.calendar.round_index);
    w.boolean(point.programme_used);
}

BranchPoint read_branch_point(StateReader& r) {
    // Texts are bounded by what the input files can give: a table of a
    // distribution is the longest.
    constexpr std::size_t kMaxText = std::size_t{1} << 26;
    BranchPoint point;
    point.month = r.i32();
    const std::size_t n = r.count(12, std::size_t{1} << 24, "settings");
    point.settings.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        BranchSetting s;
        s.month = r.i32();
        s.what = r.text(kMaxText);
        s.value = r.text(kMaxText);
        point.settings.push_back(std::move(s));
    }
    point.calendar.surveys_done = r.i32();
    point.calendar.vc_index = r.i32();
    point.calendar.round_index = r.i32();
    point.programme_used = r.boolean();
    return point;
}

}  // namespace kes
