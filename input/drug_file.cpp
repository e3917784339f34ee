// The drug file: the drugs that treatment rounds can give, each with its
// three effects (worm kill, fecundity reduction, mf kill), and after the
// drugs optional named lines of a fourth (temporary sterilisation).
#include <string>
#include <utility>
#include <vector>

#include "input/input_files.h"

namespace kes {

namespace {

using F = Field;

// "%f %f": probability of the full effect, then of none; one draw decides
// between them, so together they cannot exceed 1.
void read_probabilities(InputFile& file, InputCheck& check, Field full, Field none, float& p_full,
                        float& p_none, const std::string& what, const std::string& of_drug) {
    DataLine line;
    line.read(file, check, what + of_drug, {full, none}, of_drug);
    p_full = line.real(0);
    p_none = line.real(1);
    const double sum = static_cast<double>(p_full) + static_cast<double>(p_none);
    if (line.all_valid() && sum > 1.000001) {
        check.error(file, format_message("the %s and the %s%s add up to %g, above 1",
                                         field_entry(full).label, field_entry(none).label,
                                         of_drug.c_str(), sum));
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The lines after the drugs, one a line: `sterile_months DRUG MONTHS`. A file
// that ends with its drugs has none, and reads as before. Any other line
// there is warned of and ignored, as such lines always were.
void read_drug_settings(InputFile& file, InputCheck& check, DrugTable& table) {
    std::vector<int> line_of(table.drugs.size(), 0);
    std::string text;
    while (read_data_line(file, check, text)) {
        std::size_t at = 0;
        while (at < text.size() && is_blank(text[at])) ++at;
        if (at == text.size()) continue;
        const std::size_t begin = at;
        while (at < text.size() && !is_blank(text[at])) ++at;
        const std::string name = text.substr(begin, at - begin);
        if (name != "sterile_months") {
            check.warning(file,
                          "a line after the drugs that is not sterile_months DRUG MONTHS: "
                          "ignored");
            continue;
        }
        DataLine line;
        // Missing values are said below, as the line's form, not taken as 0.
        line.parse(file, check, text, at, {F::sterile_drug, F::sterile_months},
                   " of sterile_months", 2);
        if (line.found() < 2) {
            check.error(file, "sterile_months needs 2 values: sterile_months DRUG MONTHS");
            continue;
        }
        if (!line.all_valid()) continue;
        const int drug = line.whole(0);
        if (drug > table.n_drugs) {
            check.error(file, format_message("sterile_months: drug %d outside 1..%d, the drugs of "
                                             "this file",
                                             drug, table.n_drugs));
            continue;
        }
        int& first = line_of[static_cast<std::size_t>(drug - 1)];
        if (first != 0) {
            check.error(file, format_message("sterile_months: drug %d was given its months on line "
                                             "%d already",
                                             drug, first));
            continue;
        }
        first = file.line_number();
        table.drugs[static_cast<std::size_t>(drug - 1)].sterile_months = line.whole(1);
    }
}

}  // namespace

void read_drug_file(InputFile& file, DrugTable& table) {
    InputCheck check;
    read_drug_file(file, check, table);
}

void read_drug_file(InputFile& file, InputCheck& check, DrugTable& table) {
    DataLine line;
    line.read(file, check, "the number of drugs", {F::n_drugs});
    if (!line.valid(0)) check.stop();
    const int n = line.whole(0);
    table.n_drugs = n;
    line.read(file, check, "the drug-memory switch", {F::keep_drug_memory});
    table.keep_drug_memory = line.whole(0);

    // Eight data lines per drug. No table block can follow a distribution of
    // this file; the drugs are kept as read, so that a file that ends early is
    // refused before a large count allocates anything.
    table.drugs.clear();
    table.drug_slot.clear();
    std::string text;
    for (int d = 1; d <= n; ++d) {
        const std::string of_drug = " of drug " + std::to_string(d);
        const LayoutEntry entry(file, d);
        DrugProfile drug;
        require_data_line(file, check, text, "the name" + of_drug);
        drug.name = text;
        record_value(file, F::drug_name, 0, text.size(), true);
        read_probabilities(file, check, F::kill_p_full, F::kill_p_none, drug.kill_p_full,
                           drug.kill_p_none, "the kill probabilities", of_drug);
        read_continuous(file, check, F::kill_dist, drug.kill_dist, DistributionForm::brief, false,
                        "the kill distribution" + of_drug, true);
        line.read(file, check, "the male-kill switch" + of_drug, {F::kill_males}, of_drug);
        drug.kill_males = line.whole(0);
        read_probabilities(file, check, F::fecundity_p_full, F::fecundity_p_none,
                           drug.fecundity_p_full, drug.fecundity_p_none,
                           "the fecundity probabilities", of_drug);
        read_continuous(file, check, F::fecundity_dist, drug.fecundity_dist,
                        DistributionForm::brief, false, "the fecundity distribution" + of_drug,
                        true);
        read_probabilities(file, check, F::mf_kill_p_full, F::mf_kill_p_none, drug.mf_kill_p_full,
                           drug.mf_kill_p_none, "the mf-kill probabilities", of_drug);
        read_continuous(file, check, F::mf_kill_dist, drug.mf_kill_dist, DistributionForm::brief,
                        false, "the mf-kill distribution" + of_drug, true);
        table.drugs.push_back(std::move(drug));
    }
    table.drug_slot.assign(static_cast<std::size_t>(n), 0);
    read_drug_settings(file, check, table);
}

}  // namespace kes
