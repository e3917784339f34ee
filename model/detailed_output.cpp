/*
 * Writes a comma-separated table with one header line and then one row per person, in which each
 * column group holds one value per survey. The run's switches choose the groups through one
 * layout, which the header computes afresh and the rows take from the population, so the two must
 * agree. Rows are written only between opening and closing the file.
 */
#include "model/detailed_output.h"

#include <algorithm>
#include <cstdio>

#include "model/output_file.h"

namespace kes {
namespace {

bool rw_on(const Model& m) { return m.run.dko_rw && m.params.worm_immunity_on; }
bool rl_on(const Model& m) { return m.run.dko_rl && m.params.larval_immunity_on; }

// The length snprintf returns is that of the full text, so it is capped at the 63 characters that
// fit; a negative result, an error, appends nothing.
void append(std::string& out, const char* format, auto value) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, format, value);
    if (n > 0) out.append(buf, std::min(static_cast<std::size_t>(n), sizeof buf - 1));
}

}  // namespace

HistoryLayout history_layout(const Model& m) {
    HistoryLayout h;
    h.on = m.run.detailed_output_on != 0;
    h.n_surveys = m.run.n_surveys;
    h.mfd = m.run.dko_mf != 0;
    h.chr = m.run.dko_chr != 0;
    h.rw = rw_on(m);
    h.rl = rl_on(m);
    h.fw = m.run.dko_fw != 0;
    h.mw = m.run.dko_mw != 0;
    return h;
}

void open_detail_file(Model& m) {
    if (!m.run.detailed_output_on) return;
    create_output(m.detail_file, m.base_name + ".dko", false);
    const HistoryLayout h = history_layout(m);
    std::string line = "sex";
    auto group = [&](bool on, const char* format) {
        if (!on) return;
        // Columns count surveys from 1, the store from 0: with two surveys the ages are age_1 and
        // age_2, read from offsets 0 and 1.
        for (int i = 1; i <= h.n_surveys; ++i) append(line, format, i);
    };
    // The order of groups here must match that in write_detail_row, or values land under the wrong
    // heading.
    group(true, ",age_%d");
    group(h.mfd, ",mfd_%d");
    group(h.chr, ",chr_%d");
    group(h.rw, ",Rw_%d");
    group(h.rl, ",Rl_%d");
    group(h.fw, ",fw_%d");
    group(h.mw, ",mw_%d");
    line += '\n';
    write_output(m.detail_file, line);
}

void write_detail_row(Model& m, const Person& p) {
    if (!m.detail_file.is_open()) return;
    const Population& pop = m.population;
    const HistoryLayout& h = pop.history_layout;
    const PersonHistoryStore& store = pop.history;
    const std::size_t from = pop.history_index(p.id(), 0);
    const auto n = static_cast<std::size_t>(h.n_surveys);
    // The buffer is shared by all rows, so it is cleared before each.
    std::string& row = m.detail_row;
    row.clear();
    append(row, "%d", p.sex());
    for (std::size_t i = 0; i < n; ++i)
        append(row, ",%.2f", static_cast<double>(store.age[from + i]));
    if (h.mfd)
        for (std::size_t i = 0; i < n; ++i) append(row, ",%d", store.mfd[from + i]);
    // Examination packs two signs into one number: 2 for lymphoedema plus 1 for hydrocele, so 3
    // means both.
    if (h.chr)
        for (std::size_t i = 0; i < n; ++i)
            append(row, ",%d", static_cast<int>(store.chr[from + i]));
    if (h.rw)
        for (std::size_t i = 0; i < n; ++i)
            append(row, ",%.3f", static_cast<double>(store.rw[from + i]));
    if (h.rl)
        for (std::size_t i = 0; i < n; ++i)
            append(row, ",%.3f", static_cast<double>(store.rl[from + i]));
    if (h.fw)
        for (std::size_t i = 0; i < n; ++i) append(row, ",%d", store.fw[from + i]);
    if (h.mw)
        for (std::size_t i = 0; i < n; ++i) append(row, ",%d", store.mw[from + i]);
    row += '\n';
    write_output(m.detail_file, row);
}

void close_detail_file(Model& m) { close_output(m.detail_file); }

}  // namespace kes
