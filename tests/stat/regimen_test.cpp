// The DA drug file of examples/drugs in the community of examples/mda under
// its five yearly rounds: as in the peer model, the surviving females make
// no mf in the 9 months after each round, so mf are suppressed during MDA,
// and no lasting cut is left for the years after it. Paired draws (the same
// seeds) of the file and of the same drug without its months without mf,
// and of the lasting cut that drug files had in their place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/kof_format.h"
#include "input/input.h"
#include "input/input_files.h"
#include "model/run.h"
#include "support/crude_records.h"
#include "support/scratch_dir.h"

namespace kes {
namespace {

const std::string kExamples = std::string(KES_SOURCE_DIR) + "/examples/";

// The mf prevalence of all ages and both sexes at every survey of a run.
std::vector<double> mf_prevalence(const std::string& kof) {
    std::vector<double> out;
    for (const SurveyRecord& r : test::records_of(kof)) {
        const SexBlock& both = r.sex[2];
        const std::size_t all = both.examined.size() - 1;  // the cell of all ages
        out.push_back(both.examined[all] > 0
                          ? static_cast<double>(both.mf_positive[all]) / both.examined[all]
                          : 0.0);
    }
    return out;
}

// The mda example to July 2006 (surveys every July from 1995) with the
// drug of `drugs`.
RunInput mda_with(const DrugTable& drugs) {
    RunInput input;
    InputCheck quiet(true, nullptr, nullptr);
    read_input(input, kExamples + "mda/mda.kif", quiet);
    input.drugs = drugs;
    RunControl& run = input.run;
    run.n_months = (2006 - 1900) * 12 + 7;  // the survey of July 2006 is the last
    run.n_surveys = 12;
    run.survey_month.resize(12);
    return input;
}

DrugTable drugs_of(const std::string& path) {
    InputFile file(path);
    DrugTable table;
    read_drug_file(file, table);
    return table;
}

// Mean over the draws of the mf prevalence at the July surveys 2001-2005,
// each 9 months after a round.
double during_mda(const DrugTable& drugs, int draws) {
    const RunInput input = mda_with(drugs);
    double sum = 0.0;
    int n = 0;
    for (int seed = 1; seed <= draws; ++seed) {
        test::ScratchDir dir;
        RunRequest request{kExamples + "mda/mda.kif", dir.file("run"), seed};
        request.input_warnings = false;
        request.input = &input;
        Model model;
        run_simulation(model, request);
        const std::vector<double> mf = mf_prevalence(dir.file("run.kof"));
        EXPECT_EQ(mf.size(), 12u);
        for (std::size_t k = 6; k < 11 && k < mf.size(); ++k, ++n) sum += mf[k];  // 2001-2005
    }
    return sum / n;
}

TEST(RegimenInARun, TheDaFileSuppressesMfDuringMda) {
    constexpr int kDraws = 4;
    const DrugTable peer = drugs_of(kExamples + "drugs/da.txt");
    ASSERT_EQ(peer.drugs.at(0).sterile_months, 9);
    DrugTable no_months = peer;
    no_months.drugs[0].sterile_months = 0;
    // The lasting cut of the drug files before (0.113 of every surviving
    // female's output, for good), as the programme example keeps it.
    const DrugTable lasting = drugs_of(kExamples + "programme/da.txt");
    ASSERT_EQ(lasting.drugs.at(0).sterile_months, 0);
    const double with_months = during_mda(peer, kDraws);
    const double without = during_mda(no_months, kDraws);
    const double cut = during_mda(lasting, kDraws);
    // 200 draws give 1.53 %, 2.32 % and 2.24 %: the months cut mf by a third
    // while MDA goes on, the lasting cut by a few per cent only.
    EXPECT_LT(with_months, 0.8 * without);
    EXPECT_LT(with_months, 0.8 * cut);
    EXPECT_GT(cut, 0.9 * without);
}

}  // namespace
}  // namespace kes
