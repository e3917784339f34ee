/*
 * Puts the crude output, antigen and programme values of a draw side by side in comma-separated
 * rows under one header. The constructor settles the columns once from all scenarios; header_line
 * and append_rows both follow them, so a change to the columns in one must be made in the other.
 * append_rows walks the survey records and the antigen cells together in month order, joins cells
 * of equal month, sex and ages, and gives antigen cells left over rows of their own.
 */
#include "tables/cell_rows.h"

#include <algorithm>
#include <iterator>

namespace kes {

namespace {

// The counts before the mf-count classes in a cell's measures.
constexpr std::size_t kCountsBeforeClasses = 7;

// In the order of the layout's blocks of cells: append_rows uses a block's number as the index,
// and takes block 2 as both sexes.
const char* const kSexLabel[3] = {"male", "female", "both"};

// A measure that needs neither file still needs one of them to be there, so a scenario with
// neither has no programme values.
bool has_files_for(const ProgrammeFiles& files, const ProgrammeMeasure& m) {
    return (!m.needs_tas || files.tas) && (!m.needs_rounds || files.rounds) &&
           (files.tas || files.rounds);
}

}  // namespace

CellLayout::CellLayout(const std::vector<CrudeHeader>& headers,
                       const std::vector<ProgrammeFiles>& files) {
    for (std::size_t s = 0; s < headers.size(); ++s) {
        Scenario scenario{
            headers[s], LongLayout(headers[s]), {}, s < files.size() ? files[s] : ProgrammeFiles{}};
        const auto& names = scenario.layout.measure_names();
        const auto m = static_cast<std::size_t>(headers[s].n_mf_classes);
        for (std::size_t k = 0; k < m; ++k) {
            const std::string& name = names[kCountsBeforeClasses + k];
            if (std::find(mf_names_.begin(), mf_names_.end(), name) == mf_names_.end())
                mf_names_.push_back(name);
        }
        antigen_ = antigen_ || scenario.files.antigen;
        scenarios_.push_back(std::move(scenario));
    }
    for (const ProgrammeMeasure& m : kProgrammeMeasures)
        programme_columns_.push_back(std::any_of(
            scenarios_.begin(), scenarios_.end(),
            [&](const Scenario& scenario) { return has_files_for(scenario.files, m); }));
    // A second pass, as the union is complete only after the last scenario. With classes A, B in
    // one scenario and B, C in the next, the union is A, B, C and the second scenario's mf_column
    // is -1, 0, 1.
    for (std::size_t s = 0; s < headers.size(); ++s) {
        const auto& names = scenarios_[s].layout.measure_names();
        const auto m = static_cast<std::size_t>(headers[s].n_mf_classes);
        for (const std::string& name : mf_names_) {
            int column = -1;
            for (std::size_t k = 0; k < m; ++k)
                if (names[kCountsBeforeClasses + k] == name) column = static_cast<int>(k);
            scenarios_[s].mf_column.push_back(column);
        }
    }
}

std::string CellLayout::header_line() const {
    std::string line = "scenario,draw,year,sex,age_start,age_end";
    if (!scenarios_.empty()) {
        const LongLayout& layout = scenarios_.front().layout;
        const auto& names = layout.measure_names();
        for (std::size_t k = 0; k < kCountsBeforeClasses; ++k) line += "," + names[k];
        for (const std::string& name : mf_names_) line += "," + name;
        // The names after the classes are the first scenario's, while append_rows writes as many
        // fields as its own scenario has, so this tail must be the same in all scenarios.
        const std::size_t m = static_cast<std::size_t>(scenarios_.front().header.n_mf_classes);
        for (std::size_t k = kCountsBeforeClasses + m; k < layout.n_recorded_measures(); ++k)
            line += "," + names[k];
    }
    if (antigen_) line += ",antigen_tested,antigen_positive";
    for (std::size_t k = 0; k < std::size(kProgrammeMeasures); ++k)
        if (programme_columns_[k]) line += std::string(",") + kProgrammeMeasures[k].name;
    return line + "\n";
}

// Needs a valid scenario index and non-null records. With antigen cells, antigen must be set too;
// the cells may be draw 0's while the texts are this draw's, so both must be in the same order.
void CellLayout::append_rows(std::string& out, std::size_t scenario, const Draw& draw) const {
    const Scenario& sc = scenarios_[scenario];
    const LongLayout& layout = sc.layout;
    const std::size_t n_measures = layout.n_measures();
    const std::size_t m = static_cast<std::size_t>(sc.header.n_mf_classes);
    const std::size_t n_recorded = layout.n_recorded_measures();
    const std::size_t cells_per_sex = layout.n_cells() / 3;
    const std::vector<SurveyRecord>& records = *draw.records;
    const std::vector<AntigenCell> no_cells;
    const std::vector<AntigenCell>& antigen =
        draw.antigen_cells != nullptr ? *draw.antigen_cells : no_cells;

    // The columns after the crude output file's: empty, or the antigen
    // counts of antigen cell a.
    const auto append_antigen = [&](std::ptrdiff_t a) {
        if (!antigen_) return;
        out += ',';
        // A cell takes up three texts, of which the first two are written: cell 4 has text[12] and
        // text[13].
        if (a >= 0) out += draw.antigen->text[3 * static_cast<std::size_t>(a)];
        out += ',';
        if (a >= 0) out += draw.antigen->text[3 * static_cast<std::size_t>(a) + 1];
    };
    const auto append_programme = [&](const std::int32_t* time) {
        const bool here = time != nullptr && draw.programme != nullptr;
        for (std::size_t k = 0; k < std::size(kProgrammeMeasures); ++k) {
            if (!programme_columns_[k]) continue;
            out += ',';
            const ProgrammeMeasure& m = kProgrammeMeasures[k];
            // The column may be there for another scenario's sake, so this scenario's own files
            // are tested again.
            if (here && has_files_for(sc.files, m))
                out += std::to_string((draw.programme->*m.value)(*time));
        }
    };
    // An antigen cell with no crude cell: the crude columns empty.
    const std::size_t n_crude_columns =
        kCountsBeforeClasses + mf_names_.size() + (n_recorded - kCountsBeforeClasses - m);
    const auto append_antigen_row = [&](std::size_t a) {
        out += draw.prefix;
        out += antigen[a].year;
        out += ',';
        out += antigen[a].sex;
        out += ',';
        out += antigen[a].ages;
        // Each comma starts an empty field. With 3 classes in the union, 2 of them this
        // scenario's, and 13 recorded measures: 7 + 3 + (13 - 7 - 2) = 14 commas.
        out.append(n_crude_columns, ',');
        append_antigen(static_cast<std::ptrdiff_t>(a));
        append_programme(nullptr);
        out += '\n';
    };

    std::vector<TableValue> values;
    std::vector<bool> matched;
    std::size_t a = 0;  // the next antigen cell
    // Both lists must ascend in time, as a only moves forward; a cell out of order would miss its
    // survey.
    for (const SurveyRecord& record : records) {
        // Antigen surveys of months before this survey's.
        while (a < antigen.size() && antigen[a].month < record.time) append_antigen_row(a++);
        // The antigen cells of this survey's month.
        const std::size_t a0 = a;
        while (a < antigen.size() && antigen[a].month == record.time) ++a;
        matched.assign(a - a0, false);

        layout.values(record, values);
        const std::string year = year_text(record.time);
        for (std::size_t sex = 0; sex < 3; ++sex) {
            for (std::size_t c = 0; c < cells_per_sex; ++c) {
                const std::size_t b = sex * cells_per_sex + c;
                const std::string& key = layout.cell_key(b);
                std::ptrdiff_t match = -1;
                // The key is the sex, a comma and the ages: for "male" and "5,10" it has 4 + 1 + 4
                // = 9 characters, and the ages are compared from position 5. A matched cell is not
                // taken again, and a duplicate of it stays unmatched here.
                for (std::size_t j = a0; j < a && match < 0; ++j)
                    if (!matched[j - a0] && antigen[j].sex == kSexLabel[sex] &&
                        key.size() == antigen[j].sex.size() + 1 + antigen[j].ages.size() &&
                        key.compare(antigen[j].sex.size() + 1, std::string::npos,
                                    antigen[j].ages) == 0) {
                        match = static_cast<std::ptrdiff_t>(j);
                        matched[j - a0] = true;
                    }
                out += draw.prefix;
                out += year;
                out += ',';
                out += key;
                const TableValue* v = values.data() + b * n_measures;
                for (std::size_t k = 0; k < kCountsBeforeClasses; ++k) {
                    out += ',';
                    append_value(out, v[k]);
                }
                for (const int column : sc.mf_column) {
                    out += ',';
                    if (column >= 0)
                        append_value(out,
                                     v[kCountsBeforeClasses + static_cast<std::size_t>(column)]);
                }
                for (std::size_t k = kCountsBeforeClasses + m; k < n_recorded; ++k) {
                    out += ',';
                    append_value(out, v[k]);
                }
                append_antigen(match);
                // One row per survey holds the programme's values: the last cell of the last
                // block, where the layout must keep all ages.
                const bool whole = sex == 2 && c + 1 == cells_per_sex;
                append_programme(whole ? &record.time : nullptr);
                out += '\n';
            }
            // The antigen cells of this sex that no crude cell has.
            for (std::size_t j = a0; j < a; ++j)
                if (!matched[j - a0] && antigen[j].sex == kSexLabel[sex]) {
                    matched[j - a0] = true;
                    append_antigen_row(j);
                }
        }
        // Cells still unmatched have a sex that is none of the three labels; the loop above marked
        // those it wrote, so none is written twice.
        for (std::size_t j = a0; j < a; ++j)
            if (!matched[j - a0]) append_antigen_row(j);
    }
    while (a < antigen.size()) append_antigen_row(a++);
}

}  // namespace kes
