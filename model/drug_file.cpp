// The drug file: the drugs that treatment rounds can give, each with its
// three effects (worm kill, fecundity reduction, mf kill).
#include <cstdio>
#include <string>
#include <utility>

#include "model/input_files.h"

namespace kes {

namespace {

// "%f %f": probability of the full effect, then of none.
void read_probabilities(InputFile& file, std::string& line, float& p_full, float& p_none,
                        const std::string& what) {
    require_data_line(file, line, what);
    float full = 0.0f, none = 0.0f;
    std::sscanf(line.c_str(), "%f %f", &full, &none);
    p_full = full;
    p_none = none;
}

}  // namespace

void read_drug_file(InputFile& file, DrugTable& table) {
    std::string line;
    const int n = read_int_line(file, line, "the number of drugs");
    if (n < 0) fail_at(file, format_message("number of drugs %d is negative", n));
    table.n_drugs = n;
    table.keep_drug_memory = read_int_line(file, line, "the drug-memory switch");

    // Eight data lines per drug. No table block can follow a distribution of
    // this file; the drugs are kept as read, so that a file that ends early is
    // refused before a large count allocates anything.
    table.drugs.clear();
    for (int d = 1; d <= n; ++d) {
        const std::string of_drug = " of drug " + std::to_string(d);
        DrugProfile drug;
        require_data_line(file, line, "the name" + of_drug);
        drug.name = line;
        read_probabilities(file, line, drug.kill_p_full, drug.kill_p_none,
                           "the kill probabilities" + of_drug);
        read_continuous(file, line, drug.kill_dist, DistributionForm::brief, false,
                        "the kill distribution" + of_drug);
        drug.kill_males = read_int_line(file, line, "the male-kill switch" + of_drug);
        read_probabilities(file, line, drug.fecundity_p_full, drug.fecundity_p_none,
                           "the fecundity probabilities" + of_drug);
        read_continuous(file, line, drug.fecundity_dist, DistributionForm::brief, false,
                        "the fecundity distribution" + of_drug);
        read_probabilities(file, line, drug.mf_kill_p_full, drug.mf_kill_p_none,
                           "the mf-kill probabilities" + of_drug);
        read_continuous(file, line, drug.mf_kill_dist, DistributionForm::brief, false,
                        "the mf-kill distribution" + of_drug);
        table.drugs.push_back(std::move(drug));
    }
    table.drug_slot.assign(static_cast<std::size_t>(n), 0);
}

}  // namespace kes
