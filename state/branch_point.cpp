/*
 * Reduces a run's input to a list of text pairs by which two runs can be compared, and finds the
 * first place where two such lists part. branch_point fills the list in a fixed order: settings
 * that act from the start, then the events found by replaying the calendar on a Model of its own,
 * then settings whose use depends on what the replay met. first_difference walks two lists side by
 * side, so this order is part of the comparison. The write and read functions pass the same fields
 * in the same order, and a change to one needs the same change to the other.
 */
#include "state/branch_point.h"

#include <algorithm>
#include <map>
#include <set>

#include "input/field_text.h"
#include "model/calendar.h"
#include "model/model_options.h"

namespace kes {
namespace {

// kNoAgeLimit marks an open upper end and is not an age, so it is put in words: 5 without a limit
// reads "5 and over", 5 with a maximum of 15 reads "5 to 15".
std::string ages(const AgeRange& a) {
    if (a.max == kNoAgeLimit) return value_text(a.min) + " and over";
    return value_text(a.min) + " to " + value_text(a.max);
}

// Holds references to the caller's list and input and owns neither, so it must not outlive them.
class Settings {
public:
    Settings(std::vector<BranchSetting>& out, const RunInput& input) : out_(out), input_(input) {}
    void add(const std::string& what, const std::string& value) {
        // The month -1 is what tells first_difference that this is a setting and not an event.
        out_.push_back(BranchSetting{-1, what, value});
    }
    // Every field the table marks as acting so, in the order of the table;
    // those of one drug for each drug in `drugs`.
    void add_fields(Acts acts, const std::set<int>& drugs = {}) {
        for (const FieldEntry& e : field_table())
            if (e.acts == acts && !of_each_drug(e.field))
                add(field_title(e.field), field_text(input_, e.field));
        // The set gives the drugs in ascending order and once each, whatever the order of the
        // rounds that gave them. Drug numbers start at 1 and the index at 0: drug 2 is read at
        // index 1.
        for (const int number : drugs)
            for (const FieldEntry& e : field_table())
                if (e.acts == acts && of_each_drug(e.field))
                    add(field_title(e.field) + " of drug " + value_text(number),
                        field_text(input_, e.field, static_cast<std::size_t>(number - 1)));
    }

private:
    std::vector<BranchSetting>& out_;
    const RunInput& input_;
};

}  // namespace

BranchPoint branch_point(const Model& model, int month) {
    const RunControl& run = model.run;
    BranchPoint point;
    point.month = month;
    Settings s(point.settings, model);

    // What makes the population, from the start on.
    s.add_fields(Acts::from_start);

    // The calendar month by month, on a model of its own with this run's lists.
    Model cal;
    cal.run = run;
    start_calendar(cal);
    // Keyed by month because a vector-control period is entered under its first month only once
    // its end is known: one that runs from month 3 to month 8 is entered at month 9, after the
    // events between.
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
                                  value_text(vc_factor) + ")");
        vc_from = -1;
    };
    // Both ends are included, so a branch point at month 12 replays 13 months, 0 to 12.
    for (int m = 0; m <= month; ++m) {
        cal.clock.month = m;
        set_month_flags(cal);
        const MonthFlags& f = cal.flags;
        if (f.write_survey_record) {
            std::string survey = "survey " + value_text(cal.calendar.surveys_done);
            if (f.first_survey || f.last_survey)
                survey += f.first_survey && f.last_survey ? " (the first and the last)"
                          : f.first_survey                ? " (the first)"
                                                          : " (the last)";
            events[m].push_back(survey);
        } else if (f.examine_now) {
            events[m].push_back("the examination of the run's last month");
        }
        // An examination need not write a survey record, so the two are kept apart: either kind
        // brings in the survey settings below, but only a recorded survey can count as use of the
        // programme.
        examined = examined || f.examine_now != 0;
        surveyed = surveyed || f.write_survey_record != 0;
        const float factor = f.vector_control_now
                                 ? run.vc_factor[static_cast<std::size_t>(cal.calendar.vc_index)]
                                 : 0.0f;
        // A change of factor ends one period and opens the next in the same month. Adjoining
        // periods with the same factor read as one event here; only calendar.vc_index still tells
        // them apart.
        if (vc_from >= 0 && (!f.vector_control_now || factor != vc_factor)) end_vc(m - 1);
        if (f.vector_control_now && vc_from < 0) {
            vc_from = m;
            vc_factor = factor;
        }
        if (f.treat_now) {
            const auto r = static_cast<std::size_t>(cal.calendar.round_index);
            std::string round = "round " + value_text(cal.calendar.round_index + 1) +
                                " (coverage " + value_text(run.round_coverage[r]) + ", drug " +
                                value_text(run.round_drug[r]) +
                                (run.round_selective[r] != 0 ? ", selective" : ", not selective");
            if (programme.eligibility_on) round += ", ages " + ages(programme.round_ages[r]);
            events[m].push_back(round + ")");
            drugs_given.insert(run.round_drug[r]);
            // Stepped only after the round's entries have been read, as round_index is their index
            // from 0. After the loop it is the number of rounds held.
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
    // A period still open is cut at the branch month, so its later course stays out of the
    // comparison: with a branch at month 12, control ending at month 15 and at month 20 give the
    // same text.
    end_vc(month);
    // The events of a month are joined into one entry, so months ascend without repeats.
    // first_difference relies on this to tell which of two runs has an event that the other lacks.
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
    // Entered in either case, so that a difference in use is reported as such before the fields
    // that only one of the two lists would hold.
    s.add("the programme's settings (run-control file)",
          point.programme_used ? "used before the branch point" : "not used before it");
    if (point.programme_used) s.add_fields(Acts::in_programme);
    if (examined || point.programme_used) s.add_fields(Acts::at_surveys);
    // Only drugs given up to the branch point are listed, which leaves those of later rounds free
    // to differ.
    if (!drugs_given.empty()) s.add_fields(Acts::with_drugs, drugs_given);
    return point;
}

std::string first_difference(const BranchPoint& saved, const BranchPoint& here,
                             const std::string& here_name, const std::string& there) {
    // Here a is the saved run and b the present one. The months of the two points are not
    // compared, so both must be made for the same month.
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
            // The saved list has either run out of events (month -1) or has its next one later:
            // with saved events at month 10 and an event here at month 6, month 6 is reported as
            // the one that had nothing.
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
    // The positions are compared last, to catch what equal texts can hide, such as two adjoining
    // vector-control periods with one factor against a single long one.
    const Calendar& a = saved.calendar;
    const Calendar& b = here.calendar;
    if (a.surveys_done != b.surveys_done)
        return "the survey list of " + here_name + " has " + value_text(b.surveys_done) +
               " entries up to the branch point, and that of " + there + " " +
               value_text(a.surveys_done);
    if (a.round_index != b.round_index)
        return here_name + " has held " + value_text(b.round_index) +
               " rounds by the branch point, and " + there + " " + value_text(a.round_index);
    if (a.vc_index != b.vc_index)
        return "the vector-control period at the branch point is number " +
               value_text(b.vc_index + 1) + " in " + here_name + ", and number " +
               value_text(a.vc_index + 1) + " in " + there;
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
