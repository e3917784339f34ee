/*
 * Turns a Model into a payload of tagged sections and back in two steps. decode_state checks the
 * sections against each other and builds a SavedState, taking from the model only what the
 * population's layout and drugs need; restore_state then checks that result against the run about
 * to go on and moves it in. The run must therefore be set up, with its output files open, before
 * restore_state writes the earlier rows into them. The order of the fields within a section is the
 * format, so writer and reader must change together; templates that serve both directions keep
 * part of that order in one place.
 */
#include "state/model_state.h"

#include <algorithm>
#include <functional>

#include "format/kof_format.h"
#include "model/detailed_output.h"
#include "model/output_file.h"
#include "model/setup.h"
#include "programme/programme_output.h"

namespace kes {
namespace {

// Generous bounds on what a run holds: classes and cells of the survey
// tables, life-table classes of a pool, values of a pool's class.
constexpr std::size_t kMaxCells = std::size_t{1} << 28;
constexpr std::size_t kMaxPoolClasses = 1 << 20;
constexpr std::size_t kMaxPoolValues = std::size_t{1} << 30;
constexpr std::size_t kMaxOutputBytes = 0xFFFFFFFFu;

// Every array of the survey tables (one per table and sex), once for both
// directions.
template <class Tables, class IO>
void for_each_table(Tables& t, IO&& io) {
    // Two loops, because the first five tables hold floats and the others counts, and one braced
    // list takes pointers of a single type. The order of the names is the order of the cells in
    // the saved section.
    for (auto* table : {&t.foi_worms, &t.foi_larvae, &t.mf_count_sum, &t.worm_sum, &t.log_mf_sum})
        for (auto& v : *table) io(v);
    for (auto* table : {&t.examined, &t.with_worms, &t.mf_positive, &t.lymphoedema_and_mf,
                        &t.hydrocele_and_mf, &t.lymphoedema, &t.hydrocele, &t.mf_count_freq})
        for (auto& v : *table) io(v);
}

// The pool is written even when it is not used, so the section has one layout in both cases.
// capacity and fill are indexed by the classes of values, so the three must have the same length.
void write_pool(StateWriter& w, bool used, const ImmunityPool& pool) {
    w.boolean(used);
    write_values(w, pool.class_cum);
    w.u32(static_cast<std::uint32_t>(pool.values.size()));
    for (std::size_t c = 0; c < pool.values.size(); ++c) {
        w.i32(pool.capacity[c]);
        w.i32(pool.fill[c]);
        write_values(w, pool.values[c]);
    }
}

void read_pool(StateReader& r, bool& used, ImmunityPool& pool) {
    used = r.boolean();
    read_values(r, pool.class_cum, kMaxPoolClasses + 1, "classes of an immunity pool");
    const std::size_t n = r.count(12, kMaxPoolClasses, "classes of an immunity pool");
    pool.values.resize(n);
    pool.capacity.resize(n);
    pool.fill.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        pool.capacity[c] = r.i32();
        pool.fill[c] = r.i32();
        read_values(r, pool.values[c], kMaxPoolValues, "values of an immunity pool");
        // The sign is tested before the cast, which would turn a negative capacity into a huge
        // number. Every class must come with exactly as many values as it has room for, and a fill
        // within that room: with room for 100, a fill of 100 passes and 101 does not.
        if (pool.capacity[c] < 0 ||
            static_cast<std::size_t>(pool.capacity[c]) != pool.values[c].size() ||
            pool.fill[c] < 0 || pool.fill[c] > pool.capacity[c])
            r.damaged("class " + std::to_string(c) + " of an immunity pool holds " +
                      std::to_string(pool.values[c].size()) + " values, room for " +
                      std::to_string(pool.capacity[c]) + " and a fill of " +
                      std::to_string(pool.fill[c]));
    }
}

// The shape of a pool: its classes and the room of each.
bool same_shape(const ImmunityPool& a, const ImmunityPool& b) {
    return a.class_cum.size() == b.class_cum.size() && a.values.size() == b.values.size();
}

// The programme's records and state, once for both directions.
template <class IO, class S>
void survey_fields(IO& io, S& r) {
    // The kind and the test of a survey are left out here: they are enums, passed as single bytes
    // by the callers so that the reader can check their range before the cast.
    io(r.month);
    io(r.ages.min);
    io(r.ages.max);
    io(r.eligible);
    io(r.tested);
    io(r.positive);
    io(r.cutoff);
    io(r.passed);
}

template <class IO, class R>
void round_fields(IO& io, R& r) {
    io(r.round);
    io(r.month);
    io(r.cancelled);
    io(r.population);
    io(r.eligible);
    io(r.treated);
    io(r.effective);
}

template <class IO, class P>
void programme_fields(IO& io, P& st) {
    // The phase is missing for the same reason as the kind of a survey: it needs a check on
    // reading. The state of antigen_stream is included so that its draws go on from where they
    // stood.
    io(st.antigen_now);
    io(st.antigen_all_now);
    io(st.tas_given_now);
    io(st.pretas_now);
    io(st.tas_rule_now);
    io(st.children_now);
    io(st.observe_now);
    io(st.antigen_done);
    io(st.tas_done);
    io(st.effective_rounds);
    io(st.pretas_after);
    io(st.next_tas_month);
    io(st.next_tas_number);
    io(st.stop_month);
    io(st.antigen_stream.state);
}

void write_programme(StateWriter& w, const ProgrammeState& st) {
    programme_fields(w, st);
    w.u8(static_cast<std::uint8_t>(st.phase));
    for (const auto* table : {&st.antigen.tested, &st.antigen.positive})
        for (const auto& sex : *table) write_values(w, sex);
    write_values(w, st.children);
    write_values(w, st.pretas_persons);
    w.u32(static_cast<std::uint32_t>(st.surveys.size()));
    for (const ProgrammeSurvey& r : st.surveys) {
        w.u8(static_cast<std::uint8_t>(r.kind));
        w.u8(static_cast<std::uint8_t>(r.test));
        survey_fields(w, r);
    }
    w.u32(static_cast<std::uint32_t>(st.rounds.size()));
    for (const RoundRecord& r : st.rounds) round_fields(w, r);
}

void read_programme(StateReader& r, ProgrammeState& st) {
    programme_fields(r, st);
    const std::uint8_t phase = r.u8();
    // stopped serves as the upper bound, so it has to remain the last phase; one added after it
    // would be refused here. The kind and test of a survey are bounded in the same way by
    // tas_given and antigen.
    if (phase > static_cast<std::uint8_t>(StopPhase::stopped))
        r.damaged("the stopping rule is in phase " + std::to_string(phase));
    st.phase = static_cast<StopPhase>(phase);
    for (auto* table : {&st.antigen.tested, &st.antigen.positive})
        for (auto& sex : *table) read_values(r, sex, kMaxCells, "cells of the antigen tables");
    read_values(r, st.children, kMaxCells, "children of a TAS");
    read_values(r, st.pretas_persons, kMaxCells, "persons of a pre-TAS");
    st.surveys.resize(r.count(31, kMaxCells, "pre-TAS and TAS"));
    for (ProgrammeSurvey& s : st.surveys) {
        const std::uint8_t kind = r.u8();
        const std::uint8_t test = r.u8();
        if (kind > static_cast<std::uint8_t>(ProgrammeSurvey::Kind::tas_given) ||
            test > static_cast<std::uint8_t>(PreTasTest::antigen))
            r.damaged("a TAS of kind " + std::to_string(kind) + " and test " +
                      std::to_string(test));
        s.kind = static_cast<ProgrammeSurvey::Kind>(kind);
        s.test = static_cast<PreTasTest>(test);
        survey_fields(r, s);
    }
    st.rounds.resize(r.count(22, kMaxCells, "rounds"));
    for (RoundRecord& round : st.rounds) round_fields(r, round);
}

// The tag is taken as an array of five characters, four and the closing zero, so a tag of another
// length does not compile. This is why "RUN " carries a space.
void write_section(StateWriter& w, const char (&tag)[5], const std::function<void()>& body) {
    const std::size_t at = w.begin_section(tag);
    body();
    w.end_section(at);
}

}  // namespace

// The point must belong to the model's present month and calendar positions, and clock.now must be
// kTicksPerMonth times clock.month; decode_state refuses a state in which any of these disagree.
std::vector<unsigned char> encode_state(const Model& m, const BranchPoint& point,
                                        const std::string& control_file) {
    StateWriter w;
    write_section(w, "RUN ", [&] {
        w.text(control_file);
        w.i32(m.run.start_month);
        w.i32(m.run.n_months);
    });
    write_section(w, "BRCH", [&] { write_branch_point(w, point); });
    write_section(w, "CLCK", [&] {
        w.i32(m.clock.month);
        w.i32(m.clock.now);
    });
    write_section(w, "FLAG", [&] {
        const MonthFlags& f = m.flags;
        // The order of this list is matched by the list of pointers in decode_state. A flag added
        // to one must be added at the same place in the other.
        for (const int v : {f.examine_now, f.write_survey_record, f.first_survey, f.last_survey,
                            f.vector_control_now, f.treat_now})
            w.i32(v);
    });
    write_section(w, "CALN", [&] {
        w.i32(m.calendar.surveys_done);
        w.i32(m.calendar.vc_index);
        w.i32(m.calendar.round_index);
    });
    write_section(w, "RAND", [&] { w.u32(m.random.state); });
    write_section(w, "SUMS", [&] {
        w.f32(m.infectivity);
        w.f32(m.birth_rate);
        w.f32(m.inoculation_rate);
    });
    write_section(w, "POOL", [&] {
        write_pool(w, m.inherit_worm_immunity, m.worm_immunity_pool);
        write_pool(w, m.inherit_larval_immunity, m.larval_immunity_pool);
    });
    write_section(w, "POPL",
                  [&] { write_population(w, m.population, slot_drugs(m.population, m.drugs)); });
    write_section(w, "TABL", [&] {
        w.i32(m.run.n_age_classes);
        w.i32(m.run.n_mf_classes);
        // The cells are counted in a first pass, so that their number stands before them and the
        // reader can check it before it sizes any table.
        std::size_t cells = 0;
        for_each_table(m.tables, [&](const auto& v) { cells += v.size(); });
        w.u64(cells);
        for_each_table(m.tables, [&](const auto& v) {
            for (const auto& x : v) w(x);
        });
    });
    write_section(w, "PROG", [&] {
        w.i32(m.seed);
        write_programme(w, m.programme);
        // The text that begins each antigen row is saved beside the rows, because restore_state
        // cuts it off and puts this run's own in its place.
        w.text(row_lead(m));
        const std::string& antigen = m.antigen_file.copy;
        // Only what follows the first line is saved, as that line is the header; a copy without a
        // line end gives no rows.
        const std::size_t line_end = antigen.find('\n');
        w.text(line_end == std::string::npos ? std::string_view()
                                             : std::string_view(antigen).substr(line_end + 1));
    });
    write_section(w, "OUTP", [&] {
        const std::string& crude = m.crude_file.copy;
        // An empty or short copy is smaller than the header size, and substr throws when it starts
        // past the end of the text. The bound makes the records empty in that case.
        const std::size_t header =
            std::min(crude.size(), header_size(m.run.n_age_classes, m.run.n_mf_classes));
        w.text(std::string_view(crude).substr(0, header));
        w.text(std::string_view(crude).substr(header));
        const std::string& detail = m.detail_file.copy;
        // The header includes its line end. Without one the whole copy counts as header and the
        // rows are empty.
        const std::size_t line_end = detail.find('\n');
        const std::size_t detail_header =
            line_end == std::string::npos ? detail.size() : line_end + 1;
        w.text(std::string_view(detail).substr(0, detail_header));
        w.text(std::string_view(detail).substr(detail_header));
        // A file that is staged but no longer open was closed before the save; restore_state
        // closes it again on the strength of this flag.
        w.boolean(m.detail_file.is_staged() && !m.detail_file.is_open());
    });
    return std::move(w.bytes());
}

SavedState decode_state(std::span<const unsigned char> payload, const Model& model) {
    const auto sections = split_sections(payload);
    // Each tag listed here is also required below, so a new section needs an entry here, a writer
    // in encode_state and a reader, and states saved without it are then refused.
    static const char* const kTags[] = {"RUN ", "BRCH", "CLCK", "FLAG", "CALN", "RAND",
                                        "SUMS", "POOL", "POPL", "TABL", "PROG", "OUTP"};
    for (const auto& entry : sections) {
        const std::string& tag = entry.first;
        if (std::none_of(std::begin(kTags), std::end(kTags),
                         [&](const char* t) { return tag == t; }))
            throw StateDamage{"it holds a section \"" + tag + "\" that no kesmodel writes"};
    }
    const auto section = [&](const char* tag, const char* part) {
        const auto found = sections.find(tag);
        if (found == sections.end())
            throw StateDamage{std::string("its section \"") + tag + "\" (" + part + ") is missing"};
        return StateReader(found->second, part);
    };

    SavedState s;
    {
        StateReader r = section("RUN ", "the run");
        s.control_file = r.text(1 << 16);
        s.start_month = r.i32();
        s.n_months = r.i32();
        r.expect_end();
    }
    {
        StateReader r = section("BRCH", "the settings of the run");
        s.point = read_branch_point(r);
        r.expect_end();
    }
    {
        StateReader r = section("CLCK", "the clocks");
        s.clock.month = r.i32();
        s.clock.now = r.i32();
        r.expect_end();
        // The run and the branch point must have been read before this, as the month is checked
        // against both. At month 24 the tick must be 24 times kTicksPerMonth, so only a state
        // taken at a month's boundary passes.
        if (s.clock.month != s.point.month || s.clock.month < 0 || s.clock.month > s.n_months ||
            s.clock.now != kTicksPerMonth * s.clock.month)
            r.damaged("month " + std::to_string(s.clock.month) + " and tick " +
                      std::to_string(s.clock.now) + " do not fit a run of " +
                      std::to_string(s.n_months) + " months saved at month " +
                      std::to_string(s.point.month));
    }
    {
        StateReader r = section("FLAG", "the month's flags");
        MonthFlags& f = s.flags;
        for (int* v : {&f.examine_now, &f.write_survey_record, &f.first_survey, &f.last_survey,
                       &f.vector_control_now, &f.treat_now})
            *v = r.i32();
        r.expect_end();
    }
    {
        StateReader r = section("CALN", "the calendar");
        s.calendar.surveys_done = r.i32();
        s.calendar.vc_index = r.i32();
        s.calendar.round_index = r.i32();
        r.expect_end();
        // The positions are saved twice, here and with the settings of the run. The two copies
        // must agree, because first_difference judges by the one and the run goes on from the
        // other.
        const Calendar& c = s.calendar;
        const Calendar& p = s.point.calendar;
        if (c.surveys_done != p.surveys_done || c.vc_index != p.vc_index ||
            c.round_index != p.round_index)
            r.damaged("its positions differ from those of the run's settings");
    }
    {
        StateReader r = section("RAND", "the random stream");
        s.random.state = r.u32();
        r.expect_end();
    }
    {
        StateReader r = section("SUMS", "the month's sums");
        s.infectivity = r.f32();
        s.birth_rate = r.f32();
        s.inoculation_rate = r.f32();
        r.expect_end();
    }
    {
        StateReader r = section("POOL", "the immunity pools");
        read_pool(r, s.inherit_worm_immunity, s.worm_immunity_pool);
        read_pool(r, s.inherit_larval_immunity, s.larval_immunity_pool);
        r.expect_end();
    }
    {
        StateReader r = section("POPL", "the population");
        // The slots for drug memory and the layout of the histories come from the model passed in,
        // not from the saved bytes, so the population must be laid out before it is read.
        new_population(s.population, drug_memory_slots(model), history_layout(model));
        read_population(r, s.population, slot_drugs(s.population, model.drugs));
        r.expect_end();
    }
    {
        StateReader r = section("TABL", "the survey tables");
        const std::int32_t n = r.i32();
        const std::int32_t mf = r.i32();
        // The signs are tested before the casts, and the product of the two sizes is bounded by a
        // division, so that no step can overflow. The limit on n also leaves room for the n + 1
        // below.
        if (n < 0 || mf < 0 || static_cast<std::size_t>(n) >= kMaxCells ||
            static_cast<std::size_t>(mf) >= kMaxCells / (static_cast<std::size_t>(n) + 1))
            r.damaged(std::to_string(n) + " age classes and " + std::to_string(mf) +
                      " mf-count classes");
        const std::uint64_t cells = r.u64();
        const auto per_sex = static_cast<std::uint64_t>(n + 1);
        // Three sets of arrays, each with 12 arrays of n + 1 cells (five of floats, seven of
        // counts) and one with a cell for each pair of age class and mf-count class. With 2 age
        // classes and 4 mf-count classes that is 3 * (12 * 3 + 3 * 4) = 144.
        const std::uint64_t expected =
            3 * (12 * per_sex + per_sex * static_cast<std::uint64_t>(mf));
        // A cell takes four bytes, so the bytes left bound the number of cells. This comes before
        // the tables are sized, so that a wrong number does not lead to a large allocation.
        if (cells != expected || cells > r.remaining() / 4)
            r.damaged(std::to_string(cells) + " cells for tables of " + std::to_string(n) +
                      " age classes and " + std::to_string(mf) + " mf-count classes");
        SurveyTables& t = s.tables;
        // for_each_table visits the cells that are there, so each array must have its full size
        // before the values are read into it.
        for (auto* table :
             {&t.foi_worms, &t.foi_larvae, &t.mf_count_sum, &t.worm_sum, &t.log_mf_sum})
            for (auto& v : *table) v.assign(static_cast<std::size_t>(per_sex), 0.0f);
        for (auto* table : {&t.examined, &t.with_worms, &t.mf_positive, &t.lymphoedema_and_mf,
                            &t.hydrocele_and_mf, &t.lymphoedema, &t.hydrocele})
            for (auto& v : *table) v.assign(static_cast<std::size_t>(per_sex), 0);
        for (auto& v : t.mf_count_freq)
            v.assign(static_cast<std::size_t>(per_sex) * static_cast<std::size_t>(mf), 0);
        for_each_table(s.tables, [&](auto& v) {
            for (auto& x : v) r(x);
        });
        r.expect_end();
    }
    {
        StateReader r = section("PROG", "the programme");
        s.seed = r.i32();
        read_programme(r, s.programme);
        s.row_lead = r.text(1 << 16);
        s.antigen_rows = r.text(kMaxOutputBytes);
        r.expect_end();
    }
    {
        StateReader r = section("OUTP", "the output files so far");
        s.crude_header = r.text(kMaxOutputBytes);
        s.crude_records = r.text(kMaxOutputBytes);
        s.detail_header = r.text(kMaxOutputBytes);
        s.detail_rows = r.text(kMaxOutputBytes);
        s.detail_closed = r.boolean();
        r.expect_end();
    }
    return s;
}

// Uses up s. Checks and moves alternate, so a throw can leave m partly overwritten, and such a
// model is not to be run on.
void restore_state(Model& m, SavedState&& s) {
    // The bound is this run's length and not that of the run that saved: the end may have moved
    // either way, as long as it is not before the saved month. A state saved at the very last
    // month is accepted.
    if (s.clock.month > m.run.n_months)
        throw StateDamage{"its month lies after the end of this run"};
    m.clock = s.clock;
    m.flags = s.flags;
    m.calendar = s.calendar;
    m.random = s.random;
    m.infectivity = s.infectivity;
    m.birth_rate = s.birth_rate;
    m.inoculation_rate = s.inoculation_rate;

    // Both runs must agree on which pools are in use, but the shape matters only for a pool that
    // is used.
    if (s.inherit_worm_immunity != m.inherit_worm_immunity ||
        s.inherit_larval_immunity != m.inherit_larval_immunity ||
        (m.inherit_worm_immunity && !same_shape(s.worm_immunity_pool, m.worm_immunity_pool)) ||
        (m.inherit_larval_immunity && !same_shape(s.larval_immunity_pool, m.larval_immunity_pool)))
        throw StateDamage{"its immunity pools do not fit this run's life table"};
    m.worm_immunity_pool = std::move(s.worm_immunity_pool);
    m.larval_immunity_pool = std::move(s.larval_immunity_pool);

    m.population = std::move(s.population);
    m.seed = s.seed;

    // The tables are empty between months unless something keeps them; a
    // run with other classes starts from its own empty tables.
    bool same_tables = true;
    // Two arrays are enough to compare, since decode_state sizes all the others from the same two
    // numbers: examined shows the age classes, and mf_count_freq then shows the mf-count classes.
    for (std::size_t sex = 0; sex < 3; ++sex)
        same_tables = same_tables &&
                      s.tables.examined[sex].size() == m.tables.examined[sex].size() &&
                      s.tables.mf_count_freq[sex].size() == m.tables.mf_count_freq[sex].size();
    if (same_tables) {
        m.tables = std::move(s.tables);
    } else {
        // Tables of another size can be dropped only when each cell is zero, for then nothing is
        // lost and m keeps its own. A single count in them stops the restore.
        bool empty = true;
        for_each_table(s.tables, [&](const auto& v) {
            empty = empty && std::all_of(v.begin(), v.end(), [](auto x) { return x == 0; });
        });
        if (!empty)
            throw StateDamage{"its survey tables in progress do not fit this run's classes"};
    }

    // The programme's state, and its side files' rows so far, as this run
    // writes them.
    if (s.point.programme_used) {
        // When the programme had not been used by the branch point, this block is passed over and
        // m.programme stays as this run set it up. The antigen tables have one cell per sex more
        // than the survey tables: 5 age classes give 7 cells against 6.
        const auto cells = static_cast<std::size_t>(m.run.n_age_classes + 2);
        for (const auto* table : {&s.programme.antigen.tested, &s.programme.antigen.positive})
            for (const auto& sex : *table)
                if (sex.size() != cells)
                    throw StateDamage{"its antigen tables do not fit this run's classes"};
        m.programme = std::move(s.programme);
        if (!s.antigen_rows.empty()) {
            if (!m.antigen_file.is_open())
                throw StateDamage{"it holds antigen counts that this run does not write"};
            // Each saved row gets this run's lead in place of the saved one: with "a," saved and
            // "b," here, the row "a,12,3" becomes "b,12,3". A row that begins otherwise or lacks
            // its line end is refused, and nothing is written until all rows have passed.
            const std::string lead = row_lead(m);
            std::string rows;
            for (std::size_t at = 0; at < s.antigen_rows.size();) {
                const std::size_t end = s.antigen_rows.find('\n', at);
                if (end == std::string::npos ||
                    s.antigen_rows.compare(at, s.row_lead.size(), s.row_lead) != 0)
                    throw StateDamage{"its antigen rows are not those of its scenario"};
                rows += lead;
                rows.append(s.antigen_rows, at + s.row_lead.size(),
                            end + 1 - at - s.row_lead.size());
                at = end + 1;
            }
            write_output(m.antigen_file, rows);
        }
        // These rows are not saved as text but made again from the records, so the programme's
        // state must already have been moved into m.
        if (m.tas_file.is_open())
            for (const ProgrammeSurvey& r : m.programme.surveys) write_survey_row(m, r);
        if (m.rounds_file.is_open())
            for (const RoundRecord& r : m.programme.rounds) write_round_row(m, r);
    }

    // The output files go on from what they held.
    if (!s.crude_records.empty()) {
        // The saved header serves only as a check of its size and is not written again. The
        // records must come out whole: if one took 100 bytes, 300 bytes would pass and 250 would
        // not.
        const int n = m.run.n_age_classes;
        const int mf = m.run.n_mf_classes;
        if (s.crude_header.size() != header_size(n, mf) ||
            s.crude_records.size() % record_size(n, mf) != 0)
            throw StateDamage{"its survey records do not fit this run's classes"};
        write_output(m.crude_file, s.crude_records.data(), s.crude_records.size());
    }
    if (!s.detail_rows.empty() || s.detail_closed) {
        // The copy must equal the saved header exactly, which means that this run has written its
        // own header, the same one, and no rows yet. The comparison needs keep_copy.
        if (!m.detail_file.is_open() || !m.detail_file.keep_copy ||
            m.detail_file.copy != s.detail_header)
            throw StateDamage{"its detailed output does not fit this run's"};
        write_output(m.detail_file, s.detail_rows);
        // Closed only after the saved rows are in. A file that was closed without any rows also
        // gets here, through the second half of the outer condition.
        if (s.detail_closed) close_detail_file(m);
    }
}

}  // namespace kes
