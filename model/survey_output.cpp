/*
 * Turns one examination's sums and counts by sex and age class into totals and means, and writes
 * them to the crude output file. Each table holds three vectors, for men, women and both sexes,
 * with a last cell for all ages. start_survey_tables must run first, since it sizes the tables.
 * Passes such as add_to_foi_tables then add to the men's and women's cells, and close_examination
 * completes the tables and empties them for the next examination.
 */
#include "model/survey_output.h"

#include <algorithm>
#include <cmath>

#include "model/output_file.h"

namespace kes {
namespace {

template <class T>
void size_all(std::array<std::vector<T>, 3>& table, std::size_t size) {
    for (auto& v : table) v.assign(size, T{});
}

template <class T>
void zero_all(std::array<std::vector<T>, 3>& table) {
    for (auto& v : table) std::fill(v.begin(), v.end(), T{});
}

// total[j] = men[j] + women[j], then every sex's all-ages cell gains cell j.
template <class T>
void add_totals(std::array<std::vector<T>, 3>& table, std::size_t j, std::size_t n) {
    // Must come before the loop, which also adds this cell to the both-sexes vector's own all-ages
    // cell. Cell n has to be 0 before the first j: a second run over the same tables would count
    // everybody twice.
    table[2][j] = table[0][j] + table[1][j];
    for (auto& s : table) s[n] = s[n] + s[j];
}

float quotient(float sum, std::int32_t divisor) {
    return to_float(wide(sum) / (divisor == 0 ? 1 : divisor));
}

}  // namespace

CrudeHeader crude_header(const RunControl& run) {
    const int n = run.n_age_classes;
    CrudeHeader header;
    header.n_age_classes = n;
    header.age_class_bound.assign(run.age_class_bound.begin(), run.age_class_bound.begin() + n);
    header.std_weight = run.std_weight;
    header.n_mf_classes = run.n_mf_classes;
    header.mf_class_bound = run.mf_class_bound;
    return header;
}

void start_survey_tables(Model& m) {
    const RunControl& run = m.run;
    const int n = run.n_age_classes;
    const int mf = run.n_mf_classes;
    encode_header(crude_header(run), m.write_buffer);
    // Sealed with the real count by finish_outputs when the run is complete.
    const auto mark = encode_first_field(kUnfinishedMark);
    // Laid over the first bytes of the encoded header, so the header must already be in the
    // buffer, and its length does not change.
    std::copy(mark.begin(), mark.end(), m.write_buffer.begin());
    write_output(m.crude_file, m.write_buffer.data(), m.write_buffer.size());

    const auto cells = static_cast<std::size_t>(n + 1);
    SurveyTables& t = m.tables;
    for (auto* table : {&t.foi_worms, &t.foi_larvae, &t.mf_count_sum, &t.worm_sum, &t.log_mf_sum})
        size_all(*table, cells);
    for (auto* table : {&t.examined, &t.with_worms, &t.mf_positive, &t.lymphoedema_and_mf,
                        &t.hydrocele_and_mf, &t.lymphoedema, &t.hydrocele})
        size_all(*table, cells);
    // One row of mf classes per age cell: class k of age class j is at j * mf + k. With 3 age
    // classes and 4 mf classes, j = 1 and k = 2 give 6, and the all-ages row starts at 12.
    size_all(t.mf_count_freq, cells * static_cast<std::size_t>(mf));
    m.record_buffer.resize(n, mf);
}

void clear_survey_tables(SurveyTables& t) {
    for (auto* table : {&t.foi_worms, &t.foi_larvae, &t.mf_count_sum, &t.worm_sum, &t.log_mf_sum})
        zero_all(*table);
    for (auto* table : {&t.examined, &t.with_worms, &t.mf_positive, &t.lymphoedema_and_mf,
                        &t.hydrocele_and_mf, &t.lymphoedema, &t.hydrocele, &t.mf_count_freq})
        zero_all(*table);
}

void close_examination(Model& m) {
    SurveyTables& t = m.tables;
    const auto n = static_cast<std::size_t>(m.run.n_age_classes);
    const auto mf = static_cast<std::size_t>(m.run.n_mf_classes);

    // Sums are pooled before any division, so that a total's mean weighs persons, not cells: 2 men
    // with a worm sum of 6 and 8 women with 4 give 10 / 10 = 1, not 1.75, the middle of 3 and 0.5.
    for (std::size_t j = 0; j < n; ++j) {
        for (auto* table :
             {&t.foi_worms, &t.foi_larvae, &t.mf_count_sum, &t.worm_sum, &t.log_mf_sum})
            add_totals(*table, j, n);
        for (auto* table : {&t.examined, &t.with_worms, &t.mf_positive, &t.lymphoedema_and_mf,
                            &t.hydrocele_and_mf, &t.lymphoedema, &t.hydrocele})
            add_totals(*table, j, n);
    }

    // Means: sums per examined or per mf-positive person; an empty divisor counts as 1.
    for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t j = 0; j <= n; ++j) {
            const std::int32_t e = t.examined[s][j];
            const std::int32_t pos = t.mf_positive[s][j];
            t.mf_count_sum[s][j] = quotient(t.mf_count_sum[s][j], pos);
            t.foi_worms[s][j] = quotient(t.foi_worms[s][j], e);
            t.foi_larvae[s][j] = quotient(t.foi_larvae[s][j], e);
            // Undoes a mean of log(1 + x), which gives a geometric mean; a sum of 0 gives exp(0) -
            // 1 = 0.
            t.log_mf_sum[s][j] =
                to_float(std::exp(wide(t.log_mf_sum[s][j]) / (pos == 0 ? 1 : pos)) - 1.0);
            t.worm_sum[s][j] = quotient(t.worm_sum[s][j], e);
        }
    }

    auto& freq = t.mf_count_freq;
    for (std::size_t k = 0; k < mf; ++k) {
        for (std::size_t j = 0; j < n; ++j) {
            freq[2][j * mf + k] = freq[0][j * mf + k] + freq[1][j * mf + k];
            for (auto& s : freq) s[n * mf + k] += s[j * mf + k];
        }
    }

    if (m.flags.write_survey_record) {
        SurveyRecord& r = m.record_buffer;
        r.time = m.run.start_month + m.clock.month;
        r.blood_volume = m.run.blood_volume;
        for (std::size_t s = 0; s < 3; ++s) {
            SexBlock& b = r.sex[s];
            b.examined = t.examined[s];
            b.with_worms = t.with_worms[s];
            b.mf_positive = t.mf_positive[s];
            b.lymphoedema_and_mf = t.lymphoedema_and_mf[s];
            b.hydrocele_and_mf = t.hydrocele_and_mf[s];
            b.lymphoedema = t.lymphoedema[s];
            b.hydrocele = t.hydrocele[s];
            b.worm_mean = t.worm_sum[s];
            b.mf_arithmetic_mean = t.mf_count_sum[s];
            b.mf_geometric_mean = t.log_mf_sum[s];
            b.foi_worms = t.foi_worms[s];
            b.foi_larvae = t.foi_larvae[s];
            b.mf_count_freq = t.mf_count_freq[s];
        }
        encode_record(r, m.run.n_age_classes, m.run.n_mf_classes, m.write_buffer);
        write_output(m.crude_file, m.write_buffer.data(), m.write_buffer.size());
    }

    // Done even when no record was written, so that an examination without a survey leaves nothing
    // in the next one's sums.
    clear_survey_tables(t);
}

}  // namespace kes
