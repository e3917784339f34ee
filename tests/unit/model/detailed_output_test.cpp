#include "model/detailed_output.h"

#include <gtest/gtest.h>

#include "model/calendar.h"
#include "model/host_update.h"
#include "model/survey_output.h"
#include "support/model_fixture.h"

namespace kes {
namespace {

using test::add_person;
using test::make_minimal_model;
using test::ScratchDir;
using test::set_up_in;

void step(Model& m, int month) {
    m.clock.month = month;
    m.clock.now = 4 * month;
    set_month_flags(m);
    update_hosts(m);
    if (m.flags.examine_now) close_examination(m);
}

TEST(DetailedOutput, HeaderFollowsTheColumnGroupsAndImmunitySwitches) {
    struct Case {
        const char* name;
        int groups;  // mf, chr, rw, rl, fw, mw all on (1) or off (0)
        int worm_immunity_on, larval_immunity_on;
        int n_surveys;
        const char* header;
    };
    const Case cases[] = {
        {"all groups off", 0, 1, 1, 2, "sex,age_1,age_2\n"},
        {"all on, both immunities on", 1, 1, 1, 1, "sex,age_1,mfd_1,chr_1,Rw_1,Rl_1,fw_1,mw_1\n"},
        {"Rw hidden without worm immunity", 1, 0, 1, 1, "sex,age_1,mfd_1,chr_1,Rl_1,fw_1,mw_1\n"},
        {"Rl hidden without larval immunity", 1, 1, 0, 1, "sex,age_1,mfd_1,chr_1,Rw_1,fw_1,mw_1\n"},
        {"no surveys", 1, 1, 1, 0, "sex\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        make_minimal_model(m);
        m.run.detailed_output_on = 1;
        m.run.dko_mf = m.run.dko_chr = m.run.dko_rw = m.run.dko_rl = m.run.dko_fw = m.run.dko_mw =
            c.groups;
        m.params.worm_immunity_on = c.worm_immunity_on;
        m.params.larval_immunity_on = c.larval_immunity_on;
        m.run.n_surveys = c.n_surveys;
        m.run.survey_month.assign(static_cast<std::size_t>(c.n_surveys), 12);
        ScratchDir dir;
        set_up_in(m, dir);
        close_detail_file(m);
        EXPECT_EQ(test::detail_so_far(m), c.header);
    }
}

// Two surveys; a person born between them shows -1 at the first. A person
// who died before the last survey gets no row.
// The worm immune effect of a person without mature worms is left out of
// the host update only in months that nobody examines: at a survey it is the
// person's Rw in the detailed output.
TEST(DetailedOutput, TheRwOfAPersonWithoutMatureWormsIsItsImmuneEffect) {
    Model m;
    make_minimal_model(m);
    m.run.detailed_output_on = 1;
    m.run.dko_rw = 1;
    m.params.worm_immunity_on = 1;
    m.params.worm_immunity_fn = ResponseFunction{0, 0.25f, 0, 0, 0, 0};  // effect 0.25
    m.run.n_surveys = 1;
    m.run.survey_month = {12};
    m.run.n_months = 24;
    ScratchDir dir;
    set_up_in(m, dir);
    const PersonId id = add_person(m, kWomen, 48 * 30);
    m.population[id].worm_immunity = 3.0f;
    m.population.add_worm(id, FemaleWorm{900, 1000, 1.0f});  // not mature yet
    step(m, 12);
    EXPECT_EQ(test::detail_so_far(m), "sex,age_1,Rw_1\n1,31.00,0.250\n");
}

TEST(DetailedOutput, RowsHoldEverySurveyOfThePersonsAliveAtTheLast) {
    Model m;
    make_minimal_model(m);
    m.run.detailed_output_on = 1;
    m.run.dko_mf = m.run.dko_chr = m.run.dko_rw = m.run.dko_rl = m.run.dko_fw = m.run.dko_mw = 1;
    m.params.worm_immunity_on = 0;  // Rw stays out
    m.params.larval_immunity_on = 1;
    m.params.larval_immunity_fn = ResponseFunction{0, 2.0f, 0, 0, 0, 0};  // clamped to 1
    m.run.n_surveys = 2;
    m.run.survey_month = {12, 24};
    m.run.n_months = 36;
    ScratchDir dir;
    set_up_in(m, dir);
    const PersonId old = add_person(m, kWomen, 48 * 30);
    m.population[old].mf_density = 10.0f;
    m.population.details_of(old).hydrocele_threshold = -1.0f;  // hydrocele from the start
    m.population.add_worm(old, FemaleWorm{0, 900, 0.0f});
    add_person(m, kMen, 48 * 30, 60);  // dies before the last survey
    step(m, 12);
    add_person(m, kMen, 48 * 2);  // only the months of the surveys are stepped
    step(m, 24);
    EXPECT_FALSE(m.detail_file.is_open());  // closed after the last survey
    EXPECT_EQ(test::detail_so_far(m),
              "sex,age_1,age_2,mfd_1,mfd_2,chr_1,chr_2,Rl_1,Rl_2,fw_1,fw_2,mw_1,mw_2\n"
              "1,31.00,32.00,9,8,1,1,1.000,1.000,1,1,0,0\n"
              "0,-1.00,3.00,-1,0,-1,0,-1.000,1.000,-1,0,-1,0\n");
}

}  // namespace
}  // namespace kes
