#include "programme/programme.h"

#include <algorithm>

#include "numerics/lot_quality.h"
#include "programme/programme_output.h"

namespace kes {
namespace {

// The survey age class of an age in completed years; n_age_classes when the
// person is older than every class.
std::size_t age_cell(const RunControl& run, int age_years) {
    std::size_t cell = 0;
    while (run.age_class_bound[cell] <= age_years) ++cell;
    return cell;
}

// A person's antigen test: positive with probability sensitivity for a
// carrier of a mature worm, 1 - specificity otherwise. One uniform draw.
bool antigen_positive(const ProgrammeSettings& s, SideStream& stream, bool carrier) {
    const double u = side_uniform(stream);
    if (carrier) return u < static_cast<double>(s.antigen_sensitivity);
    return u < 1.0 - static_cast<double>(s.antigen_specificity);
}

int calendar_month(const Model& m) { return m.run.start_month + m.clock.month; }

// Selection sampling of `n_sample` of `n_items` in list order: item i is
// taken with probability (still needed) / (still left), which gives every
// set of n_sample items the same chance; take(i) is called for each item
// taken, right after its draw. All of them, with no draw, when n_sample is
// not below n_items.
template <class Take>
void select_sample(std::int32_t n_items, std::int32_t n_sample, SideStream& stream, Take&& take) {
    const bool sampled = n_sample < n_items;
    std::int32_t taken = 0;
    for (std::int32_t i = 0; i < n_items && taken < n_sample; ++i) {
        if (sampled && !(side_uniform(stream) * (n_items - i) < n_sample - taken)) continue;
        ++taken;
        take(i);
    }
}

std::int32_t sample_size(int setting, std::size_t n_items) {
    const auto n = static_cast<std::int32_t>(n_items);
    return setting > 0 ? std::min(setting, n) : n;
}

void record_survey(Model& m, const ProgrammeSurvey& survey) {
    m.programme.surveys.push_back(survey);
    if (m.tas_file.is_open()) write_survey_row(m, survey);
}

// Both sexes and all ages, then the rows, then the tables cleared.
void finish_antigen(Model& m) {
    AntigenTables& t = m.programme.antigen;
    const auto n = static_cast<std::size_t>(m.run.n_age_classes);
    for (auto* table : {&t.tested, &t.positive}) {
        auto& s = *table;
        for (std::size_t c = 0; c < n; ++c) {
            s[2][c] = s[0][c] + s[1][c];
            for (auto& sex : s) sex[n] += sex[c];
        }
        s[2][n + 1] = s[0][n + 1] + s[1][n + 1];
    }
    if (m.antigen_file.is_open()) write_antigen_rows(m);
    for (auto* table : {&t.tested, &t.positive})
        for (auto& sex : *table) std::fill(sex.begin(), sex.end(), 0);
}

constexpr int kNotTested = -1;

// The antigen test of a person in a month of antigen tests, counted in the
// month's tables: 1 positive, 0 negative, kNotTested. An antigen survey of
// its own tests everyone of the survey age classes; the test at a survey,
// those whom the survey examined.
int antigen_test(Model& m, const Person& p, const ExamInput& in, bool carrier) {
    const ProgrammeSettings& s = m.run.programme;
    ProgrammeState& st = m.programme;
    if (!s.antigen_ages.contains(in.age_years)) return kNotTested;
    const std::size_t cell = age_cell(m.run, in.age_years);
    const auto n = static_cast<std::size_t>(m.run.n_age_classes);
    if (st.antigen_all_now ? cell == n : !p.has(kExaminedNow)) return kNotTested;
    const bool positive = antigen_positive(s, st.antigen_stream, carrier);
    const auto sex = static_cast<std::size_t>(in.sex);
    AntigenTables& t = st.antigen;
    ++t.tested[sex][cell];
    if (positive) ++t.positive[sex][cell];
    if (s.tas_ages.contains(in.age_years)) {
        ++t.tested[sex][n + 1];
        if (positive) ++t.positive[sex][n + 1];
    }
    return positive ? 1 : 0;
}

void after_failure(Model& m) {
    ProgrammeState& st = m.programme;
    st.phase = StopPhase::rounds;
    st.next_tas_number = 0;
    st.pretas_after = st.effective_rounds + m.run.programme.stop_retry_rounds;
}

// TAS `number` (1, 2 or 3) of the stopping rule, of this month's children.
void rule_tas(Model& m, int number) {
    const ProgrammeSettings& s = m.run.programme;
    ProgrammeState& st = m.programme;
    ProgrammeSurvey r =
        hold_tas(m, side_stream(m.seed, SideStreamKind::tas_programme, calendar_month(m)));
    r.kind = number == 1   ? ProgrammeSurvey::Kind::tas1
             : number == 2 ? ProgrammeSurvey::Kind::tas2
                           : ProgrammeSurvey::Kind::tas3;
    record_survey(m, r);
    const int month = m.clock.month;
    st.next_tas_number = 0;
    if (number > 1 && !r.passed && s.restart_rounds > 0) {
        // MDA again: the rounds that follow are given, and a pre-TAS waits
        // for this many more effective rounds.
        st.phase = StopPhase::rounds;
        st.stop_month = -1;
        st.pretas_after = st.effective_rounds + s.restart_rounds;
        return;
    }
    if (number == 1) {
        if (!r.passed) {
            after_failure(m);
            return;
        }
        st.phase = StopPhase::stopped;
        st.stop_month = month;
        if (s.tas2_after > 0) {
            st.next_tas_number = 2;
            st.next_tas_month = month + s.tas2_after;
        }
    } else if (number == 2 && s.tas3_after > 0) {
        st.next_tas_number = 3;
        st.next_tas_month = month + s.tas3_after;
    }
}

// The pre-TAS of this month's survey: of the persons of the pre-TAS ages
// that the survey examined (or tested for antigen), all or a sample of
// pretas_sample drawn without replacement; their share positive by the
// chosen test, below the threshold. Draws from its own stream only when it
// samples: one uniform per person in list order until the sample is full.
void pretas(Model& m) {
    const ProgrammeSettings& s = m.run.programme;
    ProgrammeState& st = m.programme;
    ProgrammeSurvey r;
    r.kind = ProgrammeSurvey::Kind::pretas;
    r.test = s.pretas_test;
    r.month = m.clock.month;
    r.ages = s.pretas_ages;
    const std::vector<std::uint8_t>& persons = st.pretas_persons;
    r.eligible = static_cast<std::int32_t>(persons.size());
    SideStream stream = side_stream(m.seed, SideStreamKind::pretas, calendar_month(m));
    select_sample(r.eligible, sample_size(s.pretas_sample, persons.size()), stream,
                  [&](std::int32_t i) {
                      ++r.tested;
                      r.positive += persons[static_cast<std::size_t>(i)];
                  });
    r.cutoff = cutoff_below(s.pretas_threshold_ppm, r.tested);
    r.passed = r.tested > 0 && r.positive <= r.cutoff;
    record_survey(m, r);
    if (!r.passed) {
        after_failure(m);
        return;
    }
    st.phase = StopPhase::tas1_due;
    if (s.tas_delay == 0) {
        rule_tas(m, 1);
    } else {
        st.next_tas_number = 1;
        st.next_tas_month = m.clock.month + s.tas_delay;
    }
}

}  // namespace

void start_programme(Model& m) {
    ProgrammeState& st = m.programme;
    st = ProgrammeState{};
    st.pretas_after = m.run.programme.stop_rounds;
    const auto cells = static_cast<std::size_t>(m.run.n_age_classes + 2);
    for (auto* table : {&st.antigen.tested, &st.antigen.positive})
        for (auto& sex : *table) sex.assign(cells, 0);
    open_programme_files(m);
}

void set_programme_flags(Model& m) {
    const ProgrammeSettings& s = m.run.programme;
    ProgrammeState& st = m.programme;
    const int month = m.clock.month;
    const bool survey = m.flags.write_survey_record != 0;

    // Dates that have passed are counted; only those of this very month are held.
    st.antigen_all_now = false;
    for (; st.antigen_done < static_cast<int>(s.antigen_month.size()); ++st.antigen_done) {
        const int at = s.antigen_month[static_cast<std::size_t>(st.antigen_done)];
        if (at > month) break;
        if (at == month) st.antigen_all_now = true;
    }
    st.antigen_now = st.antigen_all_now || (s.antigen_at_surveys != 0 && survey);
    if (st.antigen_now)
        st.antigen_stream = side_stream(m.seed, SideStreamKind::antigen, calendar_month(m));

    st.tas_given_now = false;
    for (; st.tas_done < static_cast<int>(s.tas_month.size()); ++st.tas_done) {
        const int at = s.tas_month[static_cast<std::size_t>(st.tas_done)];
        if (at > month) break;
        if (at == month) st.tas_given_now = true;
    }

    st.pretas_now = s.stop_on != 0 && st.phase == StopPhase::rounds && survey &&
                    st.effective_rounds >= st.pretas_after;
    st.tas_rule_now = s.stop_on != 0 && st.next_tas_number > 0 && st.next_tas_month == month;
    st.children_now = st.tas_given_now || st.tas_rule_now || (st.pretas_now && s.tas_delay == 0);
    st.observe_now = st.antigen_now || st.children_now || st.pretas_now;
}

bool programme_idle(const Model& m) {
    const ProgrammeSettings& s = m.run.programme;
    const ProgrammeState& st = m.programme;
    if (st.antigen_now || st.children_now || st.tas_given_now || st.pretas_now || st.tas_rule_now)
        return false;
    // The dates not yet reached come after this month, in ascending order.
    const int next = m.clock.month + 1;
    const auto due = [next](const std::vector<int>& months, int done) {
        return done < static_cast<int>(months.size()) &&
               months[static_cast<std::size_t>(done)] == next;
    };
    if (due(s.antigen_month, st.antigen_done) || due(s.tas_month, st.tas_done)) return false;
    return !(s.stop_on != 0 && st.next_tas_number > 0 && st.next_tas_month == next);
}

void observe_person(Model& m, const Person& p, const ExamInput& in) {
    const ProgrammeSettings& s = m.run.programme;
    ProgrammeState& st = m.programme;
    const bool carrier = in.n_mature_females + in.n_mature_males > 0;
    if (st.children_now && s.tas_ages.contains(in.age_years))
        st.children.push_back(carrier ? 1 : 0);
    const int antigen = st.antigen_now ? antigen_test(m, p, in, carrier) : kNotTested;
    if (!st.pretas_now || !s.pretas_ages.contains(in.age_years)) return;
    if (s.pretas_test == PreTasTest::mf) {
        if (p.has(kExaminedNow)) st.pretas_persons.push_back(p.has(kMfPositive) ? 1 : 0);
    } else if (antigen != kNotTested) {
        st.pretas_persons.push_back(static_cast<std::uint8_t>(antigen));
    }
}

ProgrammeSurvey hold_tas(const Model& m, SideStream stream) {
    const ProgrammeSettings& s = m.run.programme;
    const std::vector<std::uint8_t>& children = m.programme.children;
    const auto n_children = static_cast<std::int32_t>(children.size());

    ProgrammeSurvey r;
    r.kind = ProgrammeSurvey::Kind::tas_given;
    r.test = PreTasTest::antigen;
    r.month = m.clock.month;
    r.ages = s.tas_ages;
    r.eligible = n_children;
    select_sample(n_children, sample_size(s.tas_sample, children.size()), stream,
                  [&](std::int32_t i) {
                      ++r.tested;
                      if (antigen_positive(s, stream, children[static_cast<std::size_t>(i)] != 0))
                          ++r.positive;
                  });
    switch (s.tas_rule) {
    case TasRule::designed:
        r.cutoff = design_lot(n_children, s.tas_sample, static_cast<double>(s.tas_design_effect),
                              s.tas_threshold_ppm)
                       .cutoff;
        break;
    case TasRule::cutoff:
        r.cutoff = s.tas_cutoff;
        break;
    case TasRule::share:
        r.cutoff = cutoff_below(s.tas_threshold_ppm, r.tested);
        break;
    }
    // A TAS that finds no child to test cannot pass.
    r.passed = r.tested > 0 && r.positive <= r.cutoff;
    return r;
}

void close_programme_month(Model& m) {
    ProgrammeState& st = m.programme;
    if (st.antigen_now) finish_antigen(m);
    if (st.tas_given_now) {
        ProgrammeSurvey r =
            hold_tas(m, side_stream(m.seed, SideStreamKind::tas_given, calendar_month(m)));
        record_survey(m, r);
    }
    if (st.pretas_now) pretas(m);
    if (st.tas_rule_now) rule_tas(m, st.next_tas_number);
    st.children.clear();
    st.pretas_persons.clear();
}

void record_round(Model& m, const RoundRecord& round) {
    ProgrammeState& st = m.programme;
    if (round.effective) ++st.effective_rounds;
    st.rounds.push_back(round);
    if (m.rounds_file.is_open()) write_round_row(m, round);
}

}  // namespace kes
