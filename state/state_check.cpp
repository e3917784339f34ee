/*
 * Holds a decoded SavedState against the model prepared for the resumed run and throws StateDamage
 * at the first value that does not fit. check_saved_run needs only the state itself;
 * check_saved_state also needs the model, and compares the programme mark and the start month
 * before it goes through flags, pools, population, tables, programme and output files. The later
 * checks take their limits from the model: table lengths, lists of months, and a calendar replayed
 * by survey_record_times. The state and the model are read through const references, so a plain
 * return is the only sign that a state has passed.
 */
#include "state/state_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/kof_check.h"
#include "format/kof_format.h"
#include "model/calendar.h"
#include "model/setup.h"
#include "state/state_file.h"

namespace kes {
namespace {

// Being noreturn, this lets the code after a failed test rely on the tested condition. StateDamage
// carries only the part and the value; the name of the file is added by whoever catches it.
[[noreturn]] void damaged(const std::string& part, const std::string& what) {
    throw StateDamage{part + ": " + what};
}

// %g keeps six significant digits and writes infinities and NaN as words, so a refused value that
// is not finite can still be read in the message.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// isfinite is needed for positive infinity, which would pass the comparison with `low`; a NaN
// fails both tests.
bool finite_at_least(float v, float low) { return std::isfinite(v) && v >= low; }
bool fraction(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }

// Times in ticks of a run reach a few thousand years at most either side of
// its start; nothing further lies within what a run writes.
constexpr std::int64_t kFarTicks = std::int64_t{kTicksPerYear} * 10000;

// What a run's calendar did month by month up to `month`: the months of its
// survey records.
std::vector<std::int32_t> survey_record_times(const Model& m, int month) {
    // A scratch Model that gets only the run settings, so that the calendar can be replayed from
    // its start while `m` stays as it is.
    Model cal;
    cal.run = m.run;
    start_calendar(cal);
    std::vector<std::int32_t> times;
    // `month` itself is included, since the state is that of the month's end. Times count from the
    // origin of start_month, not from the start of the run: with start_month 1200, a survey record
    // in month 5 gives 1205.
    for (int mm = 0; mm <= month; ++mm) {
        cal.clock.month = mm;
        set_month_flags(cal);
        if (cal.flags.write_survey_record) times.push_back(m.run.start_month + mm);
    }
    return times;
}

void check_flags_sums(const SavedState& s) {
    const MonthFlags& f = s.flags;
    for (const int v : {f.examine_now, f.write_survey_record, f.first_survey, f.last_survey,
                        f.vector_control_now, f.treat_now})
        if (v != 0 && v != 1) damaged("the month's flags", "a flag holds " + std::to_string(v));
    // Zero passes, as in a month without infection or births; a negative sum, a NaN or an infinity
    // does not.
    for (const float v : {s.infectivity, s.birth_rate, s.inoculation_rate})
        if (!finite_at_least(v, 0.0f))
            damaged("the month's sums", "a sum of " + num(v) + ", not a finite value of 0 or more");
}

void check_pools(const SavedState& s, const Model& m) {
    // Each saved pool is paired with the pool that the model prepared for this run, so one loop
    // serves both kinds of immunity.
    const std::pair<const ImmunityPool*, const ImmunityPool*> pools[] = {
        {&s.worm_immunity_pool, &m.worm_immunity_pool},
        {&s.larval_immunity_pool, &m.larval_immunity_pool}};
    // Shares are compared only where the saved pool has some; an empty class_cum passes. The
    // comparison asks for the same length and equal floats, with no tolerance, so a parameter file
    // with other fertility is refused here even when its shares differ only slightly.
    for (const auto& [saved, here] : pools) {
        // The classes' shares come from the fertility of the parameter file,
        // which is this run's.
        if (!saved->class_cum.empty() && saved->class_cum != here->class_cum)
            damaged("the immunity pools",
                    "their classes' shares are not those of the parameter file's fertility");
        for (const std::vector<float>& values : saved->values)
            for (const float v : values)
                if (!finite_at_least(v, 0.0f))
                    damaged("the immunity pools", "an immunity of " + num(v));
    }
}

// Goes person by person, with the worms of each, and then through the stores that the persons
// share: the drug memory and the history. Times are judged relative to the state's own clock, ages
// by the tables of the model.
void check_population(const SavedState& s, const Model& m) {
    const char* const part = "the population";
    const Population& pop = s.population;
    // Held in 64 bits so that the differences below cannot wrap for a birth time at either end of
    // the 32-bit range. The age limit that follows is the shorter of two tables, one by tick of
    // age and one by year of age, brought to ticks: exposure for 90 years and fertility for 100
    // give 90 * kTicksPerYear.
    const std::int64_t now = s.clock.now;
    // The ages the run's tables reach (the host update refuses any beyond).
    const auto age_limit = static_cast<std::int64_t>(
        std::min(m.exposure_by_tick_age[0].size(),
                 m.params.fertility_by_year.size() * std::size_t{kTicksPerYear}));
    // Worm times have no life table to bound them, so they get this wide window around the
    // present, both ends included.
    const auto near = [&](std::int64_t t) { return t >= now - kFarTicks && t <= now + kFarTicks; };
    for (const Person& p : pop.persons) {
        const std::string who = "the person of record " + std::to_string(p.id());
        const std::int64_t age = now - p.birth_time;
        // A newborn of the month may be born up to its end.
        if (age < -kTicksPerMonth || age > age_limit)
            damaged(part, who + " is born at tick " + std::to_string(p.birth_time) +
                              ", outside the ages of the life table at tick " +
                              std::to_string(now));
        // The life span is bounded separately from the present age. With an age limit of 1000
        // ticks, a person born at tick 200 may die at ticks 200 to 1200; a death in the tick of
        // birth passes.
        if (p.death_time < p.birth_time || std::int64_t{p.death_time} - p.birth_time > age_limit)
            damaged(part, who + " dies at tick " + std::to_string(p.death_time) +
                              ", outside the life table's ages from its birth at tick " +
                              std::to_string(p.birth_time));
        // These ten values share one rule, so the message gives the value and the person but not
        // which field held it.
        for (const float v : {p.exposure, p.mf_density, p.worm_immunity, p.worm_immune_factor,
                              p.larval_immunity, p.larval_immune_factor, p.lymphoedema_damage,
                              p.hydrocele_damage, p.worm_immunity_decay, p.larval_immunity_decay})
            if (!finite_at_least(v, 0.0f))
                damaged(part,
                        who + " has a value of " + num(v) + ", not a finite value of 0 or more");
        const PersonDetails& d = pop.details_of(p);
        // Only finiteness is asked of the details: a negative threshold passes, unlike the values
        // above.
        for (const float v : {d.compliance, d.lymphoedema_threshold, d.hydrocele_threshold})
            if (!std::isfinite(v)) damaged(part, who + " has a detail of " + num(v));
        for (const FemaleWorm& w : pop.female_worms(p.id())) {
            if (!near(w.mature_time) || !near(w.death_time) || !finite_at_least(w.mf_rate, 0.0f))
                damaged(part, who + " has a female worm maturing at tick " +
                                  std::to_string(w.mature_time) + " and dying at tick " +
                                  std::to_string(w.death_time) + " with an mf rate of " +
                                  num(w.mf_rate));
            // kNeverSterile is a mark and not a date, so it is taken out before the window is
            // applied.
            if (w.sterile_until != kNeverSterile && !near(w.sterile_until))
                damaged(part, who + " has a female worm sterile until tick " +
                                  std::to_string(w.sterile_until));
        }
        for (const MaleWorm& w : pop.male_worms(p.id()))
            if (!near(w.mature_time) || !near(w.death_time))
                damaged(part, who + " has a male worm maturing at tick " +
                                  std::to_string(w.mature_time) + " and dying at tick " +
                                  std::to_string(w.death_time));
    }
    // A kill fraction of -1 marks a drug not remembered (the other two are
    // then left from a record used before).
    for (const DrugEffects& e : pop.drug_memory) {
        // Only exactly -1 counts as the mark; -0.5 is refused. The other two effects must be
        // fractions even in a record marked as not remembered, because what is left there came
        // from a record once in use.
        if (!(e.kill_fraction == -1.0f || fraction(e.kill_fraction)) ||
            !fraction(e.mf_kill_fraction) || !fraction(e.fecundity_reduction))
            damaged(part, "a drug memory holds the effects " + num(e.kill_fraction) + ", " +
                              num(e.mf_kill_fraction) + " and " + num(e.fecundity_reduction) +
                              ", not fractions 0 to 1");
    }
    const PersonHistoryStore& h = pop.history;
    // -1 stands for an entry without a value, and is accepted beside the range 0 to `high`. A NaN
    // fails both sides and is refused.
    const auto empty_or = [](float v, float high) {
        return v == -1.0f || (std::isfinite(v) && v >= 0.0f && v <= high);
    };
    // The history keeps ages in years, the limit is in ticks: 90 * kTicksPerYear becomes 90.
    const float oldest = static_cast<float>(age_limit) / kTicksPerYear;
    for (const float v : h.age)
        if (!empty_or(v, oldest)) damaged(part, "its history holds an age of " + num(v));
    // The list holds pointers because a braced list of vectors would copy them.
    for (const std::vector<float>* effects : {&h.rw, &h.rl})
        for (const float v : *effects)
            if (!empty_or(v, 1.0f))
                damaged(part, "its history holds an immune effect of " + num(v));
    // Counts have a lower bound only, with -1 again as the mark of an empty entry.
    for (const std::vector<std::int32_t>* counts : {&h.mfd, &h.fw, &h.mw})
        for (const std::int32_t v : *counts)
            if (v < -1) damaged(part, "its history holds a count of " + std::to_string(v));
    // Codes run from 0 to 3, with -1 for an empty entry.
    for (const std::int8_t v : h.chr)
        if (v < -1 || v > 3)
            damaged(part, "its history holds a disease code of " + std::to_string(v));
}

// Between months the survey tables are empty: the examination of a month
// closes them in that month.
void check_tables(const SavedState& s) {
    const SurveyTables& t = s.tables;
    // The float tables and the integer tables need separate loops, as a braced list takes one
    // type. A NaN is caught too, since it compares unequal to 0.
    for (const auto* table :
         {&t.foi_worms, &t.foi_larvae, &t.mf_count_sum, &t.worm_sum, &t.log_mf_sum})
        for (const auto& sex : *table)
            for (const float v : sex)
                if (v != 0.0f)
                    damaged("the survey tables",
                            "a sum of " + num(v) + " is left from a closed examination");
    for (const auto* table : {&t.examined, &t.with_worms, &t.mf_positive, &t.lymphoedema_and_mf,
                              &t.hydrocele_and_mf, &t.lymphoedema, &t.hydrocele, &t.mf_count_freq})
        for (const auto& sex : *table)
            for (const std::int32_t v : sex)
                if (v != 0)
                    damaged("the survey tables", "a count of " + std::to_string(v) +
                                                     " is left from a closed examination");
}

// The list need not be sorted. For months 12, 30 and 48 and a state of month 30 the result is 2:
// the month of the state counts as done.
std::size_t count_up_to(const std::vector<int>& months, int month) {
    return static_cast<std::size_t>(
        std::count_if(months.begin(), months.end(), [month](int at) { return at <= month; }));
}

// Run only when the programme is marked as used. Single counters are tested first, then the list
// of surveys, then the rounds, whose records must add up to the counter of effective rounds.
void check_programme(const SavedState& s, const Model& m) {
    const char* const part = "the programme";
    const ProgrammeSettings& ps = m.run.programme;
    const ProgrammeState& st = s.programme;
    const int month = s.clock.month;
    const auto bad = [&](const std::string& what, long long value) {
        damaged(part, what + " is " + std::to_string(value));
    };
    if (s.seed == 0) bad("the run's seed", 0);
    // A negative counter turns into a huge size_t, which matches no count of months, so it needs
    // no test of its own. The same holds for tas_done below.
    if (static_cast<std::size_t>(st.antigen_done) != count_up_to(ps.antigen_month, month))
        bad("the number of antigen surveys of its own held so far", st.antigen_done);
    if (static_cast<std::size_t>(st.tas_done) != count_up_to(ps.tas_month, month))
        bad("the number of TAS on given dates held so far", st.tas_done);
    if (st.next_tas_number < 0 || st.next_tas_number > 3)
        bad("the number of the next TAS", st.next_tas_number);
    // A next TAS may be due in the state's own month but not before it. With the number 0 the
    // month is not looked at.
    if (st.next_tas_number > 0 && (st.next_tas_month < month || st.next_tas_month > 2 * kFarTicks))
        bad("the month of the next TAS", st.next_tas_month);
    // The phase and the month must tell the same story. In month 40, a stopped phase with stop
    // month 25 passes; a stopped phase with -1, another phase with 25, and stop month 41 are
    // refused. Without a stop only -1 is accepted.
    if ((st.phase == StopPhase::stopped) != (st.stop_month >= 0) || st.stop_month > month ||
        st.stop_month < -1)
        bad("the month in which MDA stopped", st.stop_month);
    if (st.effective_rounds < 0 || st.effective_rounds > s.calendar.round_index)
        bad("the number of effective rounds", st.effective_rounds);
    // The bound is the larger of the first target and a target set again after the rounds so far.
    // With stop_rounds 5, 6 effective rounds, stop_retry_rounds 2 and restart_rounds 3, it is
    // max(5, 6 + 3) = 9.
    if (st.pretas_after < 0 ||
        st.pretas_after >
            std::max(ps.stop_rounds,
                     st.effective_rounds + std::max(ps.stop_retry_rounds, ps.restart_rounds)))
        bad("the effective rounds before the next pre-TAS", st.pretas_after);
    // The size of `positive` is tested before it is indexed, so a saved table shorter than
    // `tested` is refused instead of being read past its end.
    for (std::size_t sex = 0; sex < 3; ++sex)
        for (std::size_t c = 0; c < st.antigen.tested[sex].size(); ++c)
            if (st.antigen.tested[sex][c] != 0 || c >= st.antigen.positive[sex].size() ||
                st.antigen.positive[sex][c] != 0)
                bad("a count of the antigen tables, left from a closed month",
                    st.antigen.tested[sex][c]);
    for (const std::uint8_t c : st.children)
        if (c > 1) bad("a child's mark", c);
    for (const std::uint8_t c : st.pretas_persons)
        if (c > 1) bad("the mark of a person of a pre-TAS", c);

    // Starts below month 0 so that a survey in month 0 passes. Months may repeat but not go back,
    // as the surveys are listed in the order they were held.
    int last = -1;
    for (const ProgrammeSurvey& r : st.surveys) {
        if (r.month < last || r.month > month) bad("the month of a pre-TAS or TAS", r.month);
        last = r.month;
        if (r.ages.min < 0 || r.ages.max < r.ages.min)
            bad("the lowest age of a pre-TAS or TAS", r.ages.min);
        // The tests form the chain 0 <= positive <= tested <= eligible, so `eligible` needs no
        // lower bound of its own: 3 positive of 25 tested of 30 eligible passes.
        if (r.tested < 0 || r.tested > r.eligible || r.positive < 0 || r.positive > r.tested)
            bad("the children tested in a pre-TAS or TAS", r.tested);
        // -1 is accepted besides the cut-offs from 0 up to the number tested.
        if (r.cutoff < -1 || r.cutoff > r.tested) bad("the cut-off of a pre-TAS or TAS", r.cutoff);
    }

    // Every round of the run-control file up to the month, in its order, held
    // or cancelled.
    const auto held = static_cast<std::size_t>(s.calendar.round_index);
    // Compared before the loop below, which indexes round_month by the position in the saved list;
    // that list must not be longer than the calendar's own count of rounds.
    if (st.rounds.size() != held)
        damaged(part, std::to_string(st.rounds.size()) + " rounds held or cancelled, and " +
                          std::to_string(held) + " rounds of the run-control file by its month");
    int effective = 0;
    for (std::size_t k = 0; k < st.rounds.size(); ++k) {
        const RoundRecord& r = st.rounds[k];
        const std::string which = "round " + std::to_string(k + 1) + " of those held";
        // Rounds are numbered from 1 and the vectors from 0, so the first entry must be round 1 in
        // month round_month[0].
        if (r.round != static_cast<int>(k) + 1 || r.month != m.run.round_month[k])
            damaged(part, which + " is numbered " + std::to_string(r.round) +
                              " and held in month " + std::to_string(r.month) + ", not round " +
                              std::to_string(k + 1) + " of month " +
                              std::to_string(m.run.round_month[k]));
        // Treated persons are among the eligible, and these among the population. A cancelled
        // round must have treated nobody and cannot be effective.
        if (r.population < 0 || r.eligible < 0 || r.eligible > r.population || r.treated < 0 ||
            r.treated > r.eligible || (r.cancelled && (r.treated != 0 || r.effective)))
            damaged(part, which + " treated " + std::to_string(r.treated) + " of " +
                              std::to_string(r.eligible) + " eligible of " +
                              std::to_string(r.population));
        effective += r.effective ? 1 : 0;
    }
    // Catches a counter that lies within its range but disagrees with the records: with 4 rounds
    // held and 3 of them effective, a stored 4 passes the range test above and is refused here.
    if (effective != st.effective_rounds)
        damaged(part, std::to_string(st.effective_rounds) + " effective rounds, and " +
                          std::to_string(effective) + " among those held");
}

// Lines of printable text, each `lead` and then the fields of `header` after
// its first (as many commas).
void check_rows(const std::string& rows, const std::string& lead, const std::string& header,
                const char* part) {
    // A lead that is not empty stands for the first field and its comma, so one comma less is
    // expected after it. For the header "scenario,month,age,n" and the lead "base,", the row
    // "base,12,5,80" leaves "12,5,80" with 2 commas; without a lead, 3 are expected.
    const auto commas = std::count(header.begin(), header.end(), ',') - (lead.empty() ? 0 : 1);
    std::size_t line = 0;
    for (std::size_t at = 0; at < rows.size(); ++line) {
        const std::size_t end = rows.find('\n', at);
        // The final newline is required, since a row appended later would otherwise run on in the
        // same line.
        if (end == std::string::npos) damaged(part, "its last row does not end");
        // A lead without a newline can match only if the row is at least that long, so the
        // unsigned length computed next does not wrap. An empty lead matches every row.
        if (rows.compare(at, lead.size(), lead) != 0)
            damaged(part, "row " + std::to_string(line + 1) + " is not one of its scenario");
        const std::string_view row(rows.data() + at + lead.size(), end - at - lead.size());
        // The cast matters where char is signed: bytes from 0x80 up would be negative there. Tabs
        // and carriage returns are refused as well.
        const bool printable = std::all_of(row.begin(), row.end(), [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
        });
        if (!printable || std::count(row.begin(), row.end(), ',') != commas)
            damaged(part, "row " + std::to_string(line + 1) + " is not one of the file's rows");
        at = end + 1;
    }
}

// Text without a newline is returned whole, since substr accepts npos as a length.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The crude file is checked in steps: its size, its header against the one this run has begun,
// then each record read back and held against its month. The text rows follow.
void check_outputs(const SavedState& s, const Model& m) {
    const char* const part = "the output files so far";
    const int n = m.run.n_age_classes;
    const int mf = m.run.n_mf_classes;
    const std::vector<std::int32_t> times = survey_record_times(m, s.clock.month);
    const std::size_t size = record_size(n, mf);
    // The size must be exact, so a missing, extra or partial record is refused before anything is
    // read back. With 3 surveys due and records of 500 bytes, only 1500 bytes pass; with none due,
    // there must be no bytes at all.
    if (s.crude_records.size() != times.size() * size)
        damaged(part, "the crude output file holds " + std::to_string(s.crude_records.size()) +
                          " bytes of survey records, not the " + std::to_string(times.size()) +
                          (times.size() == 1 ? " record of " : " records of ") +
                          std::to_string(size) + " bytes due by its month");
    if (!times.empty()) {
        const std::size_t header = header_size(n, mf);
        const std::string& written = m.crude_file.copy;
        // The length is tested first, as substr would quietly return less from a copy that is too
        // short.
        if (written.size() < header || s.crude_header != written.substr(0, header))
            damaged(part, "the crude output file's header is not that of this run");
        // Read back as the reports read the file, its first field as a
        // finished run writes it.
        std::string file = s.crude_header + s.crude_records;
        // Replaced only in the local copy and only after the header has been compared, because the
        // comparison is with the header of a run still under way.
        const std::array<unsigned char, 4> first = encode_first_field(n);
        std::copy(first.begin(), first.end(), file.begin());
        // The stream reads straight from the buffer of `file`, which must stay alive and unchanged
        // until fclose.
        std::FILE* f = fmemopen(file.data(), file.size(), "rb");
        if (f == nullptr) damaged(part, "the crude output file cannot be read back");
        CrudeHeader h;
        SurveyRecord r;
        // The first problem is kept here instead of being thrown at once, because damaged() would
        // leave the stream open. An empty string means that all is well so far and keeps the loop
        // going.
        std::string problem;
        if (read_header(f, h) != ReadStatus::ok) problem = "its header cannot be read";
        for (std::size_t k = 0; problem.empty() && k < times.size(); ++k) {
            if (read_record(f, h, r) != ReadStatus::ok) {
                problem = "survey record " + std::to_string(k + 1) + " cannot be read";
            } else if (r.time != times[k]) {
                problem = "survey record " + std::to_string(k + 1) + " is of month " +
                          std::to_string(r.time) + ", not of month " + std::to_string(times[k]);
            } else {
                // record_problem gives an empty string for a good record; the number of the record
                // is put in front only when there is something to report.
                problem = record_problem(h, r);
                if (!problem.empty())
                    problem = "survey record " + std::to_string(k + 1) + ": " + problem;
            }
        }
        std::fclose(f);
        if (!problem.empty()) damaged(part, "the crude output file's " + problem);
    }
    // Detail rows are counted against the header saved with them and have no lead, while antigen
    // rows take their header from the file this run has begun and must start with the saved
    // row_lead.
    if (!s.detail_rows.empty()) check_rows(s.detail_rows, "", s.detail_header, part);
    if (!s.antigen_rows.empty())
        check_rows(s.antigen_rows, s.row_lead, first_line(m.antigen_file.copy),
                   "the programme's antigen rows");
}

}  // namespace

void check_saved_run(const SavedState& s) {
    // Within the years of the input files' dates.
    if (s.start_month < 0 || s.start_month > 12 * kMaxCrudeYear)
        damaged("the run", "it starts in month " + std::to_string(s.start_month));
    // The run may end in the state's own month but not before it: a state of month 60 with a
    // length of 59 months is refused.
    if (s.n_months < s.clock.month || s.n_months > 12 * kMaxCrudeYear)
        damaged("the run", "a run of " + std::to_string(s.n_months) + " months");
}

void check_saved_state(const SavedState& state, const Model& model, const BranchPoint& here) {
    if (state.point.programme_used != here.programme_used)
        damaged("the settings of the run",
                std::string("the programme is marked ") +
                    (state.point.programme_used ? "used" : "unused") +
                    " before the branch point, and this run's settings have it " +
                    (here.programme_used ? "used" : "unused"));
    // Must come before check_outputs, which works out the months of the survey records from the
    // model's start month and would otherwise blame the records for a shifted start.
    if (state.start_month != model.run.start_month)
        damaged("the run", "it starts in month " + std::to_string(state.start_month) +
                               ", and the run-control file in month " +
                               std::to_string(model.run.start_month));
    check_flags_sums(state);
    check_pools(state, model);
    check_population(state, model);
    check_tables(state);
    // The marks were found equal above, so either could decide here. The fields of an unused
    // programme are not looked at.
    if (state.point.programme_used) check_programme(state, model);
    check_outputs(state, model);
}

}  // namespace kes
