// The regimen drug files of examples/drugs/ hold the per-treatment effects of
// the peer model's regimen table (worm kill, mf kill, months without mf), as
// fixed values for every treated person with no lasting fecundity cut, and
// read without a warning; the programme example keeps the lasting cut that
// drug files gave in place of the months.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_check.h"
#include "input/input_files.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

// The one value an effect takes: 1 or 0 by its point masses, else the fixed
// value of its distribution; -1 when it varies between persons.
double effect(float p_full, float p_none, const ContinuousDistribution& d) {
    if (p_full == 1.0f && p_none == 0.0f) return 1.0;
    if (p_full == 0.0f && p_none == 1.0f) return 0.0;
    if (p_full == 0.0f && p_none == 0.0f && d.type == 0) return static_cast<double>(d.mean);
    return -1.0;
}

TEST(RegimenFiles, EffectsOfThePeerModelsRegimenTable) {
    struct Case {
        const char* file;  // under examples/
        int drug;          // from 1
        double worm_kill, mf_kill, fecundity_cut;
        int months;  // without mf
    };
    const Case cases[] = {
        {"drugs/alb.txt", 1, 0.35, 0.0, 0.0, 0},
        {"drugs/da.txt", 1, 0.55, 1.0, 0.0, 9},
        {"drugs/ia.txt", 1, 0.35, 0.99, 0.0, 9},
        {"drugs/ia.txt", 2, 0.32, 0.99, 0.0, 6},
        {"drugs/ida.txt", 1, 0.55, 0.99, 0.0, 9},
        {"drugs/ida_trial.txt", 1, 0.55, 0.99, 0.0, 12},  // matched to the trial at 12 months
        {"drugs/moxa.txt", 1, 0.82, 1.0, 0.0, 18},
        {"drugs/moxa.txt", 2, 0.90, 1.0, 0.0, 18},
        // The months as a lasting cut of the same lifetime output, with Weibull
        // worm lifespans of mean 10 years and shape 2: 9 months 0.113.
        {"programme/da.txt", 1, 0.55, 1.0, 0.113, 0},
        {"programme/ida.txt", 1, 0.55, 0.99, 0.113, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " drug " + std::to_string(c.drug));
        InputFile file(std::string(KES_SOURCE_DIR) + "/examples/" + c.file);
        InputCheck check(false, nullptr, nullptr);
        DrugTable table;
        read_drug_file(file, check, table);
        EXPECT_EQ(check.messages().size(), 0u);
        EXPECT_EQ(table.keep_drug_memory, 0);
        ASSERT_GE(table.n_drugs, c.drug);
        const DrugProfile& d = table.drugs[static_cast<std::size_t>(c.drug - 1)];
        EXPECT_EQ(d.kill_males, 1);
        EXPECT_FLOAT_EQ(static_cast<float>(effect(d.kill_p_full, d.kill_p_none, d.kill_dist)),
                        static_cast<float>(c.worm_kill));
        EXPECT_FLOAT_EQ(
            static_cast<float>(effect(d.mf_kill_p_full, d.mf_kill_p_none, d.mf_kill_dist)),
            static_cast<float>(c.mf_kill));
        EXPECT_FLOAT_EQ(
            static_cast<float>(effect(d.fecundity_p_full, d.fecundity_p_none, d.fecundity_dist)),
            static_cast<float>(c.fecundity_cut));
        EXPECT_EQ(d.sterile_months, c.months);
    }
}

// A scenario folder holds copies (a file name that begins with "../" would be
// read as a comment): they must not drift from the originals.
TEST(RegimenFiles, TheProgrammeExampleUsesThemAsTheyAre) {
    const std::string examples = std::string(KES_SOURCE_DIR) + "/examples/";
    EXPECT_TRUE(read_text(examples + "programme/da_peer.txt") ==
                read_text(examples + "drugs/da.txt"));
}

}  // namespace
}  // namespace kes
