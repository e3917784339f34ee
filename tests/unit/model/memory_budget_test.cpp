// The process-wide memory budget of the populations: the tally of the shares,
// and runs that pass the budget ending with the program's messages of
// exhausted memory, at the place where the room ran out.
#include "system/memory_budget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "input/input.h"
#include "model/model.h"
#include "model/output_file.h"
#include "model/run.h"
#include "model/setup.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

namespace fs = std::filesystem;

// Sets the budget for one test and puts the worked-out one back.
struct BudgetOf {
    explicit BudgetOf(std::size_t bytes) { set_memory_budget(bytes); }
    ~BudgetOf() { set_memory_budget(0); }
};

TEST(MemoryBudget, SharesAddUpAndGiveTheirPartBack) {
    const std::size_t before = memory_held();
    BudgetOf budget(before + 1000);
    {
        MemoryShare a;
        MemoryShare b;
        EXPECT_TRUE(a.hold(600));
        EXPECT_FALSE(b.hold(500));  // 1100 together
        EXPECT_TRUE(b.hold(400));   // a share may shrink again
        EXPECT_EQ(memory_held(), before + 1000);
        MemoryShare copy(a);  // a copy holds nothing until it says so
        EXPECT_EQ(memory_held(), before + 1000);
        MemoryShare moved(std::move(a));  // the part goes with the move
        EXPECT_EQ(memory_held(), before + 1000);
        b = MemoryShare{};  // b's part is given back
        EXPECT_EQ(memory_held(), before + 600);
    }
    EXPECT_EQ(memory_held(), before);
}

// The golden scenario with `edits` ({line as it stands, line put instead})
// in its parameter file, run in a scratch folder.
class OverBudget : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path folder = fs::path(KES_SOURCE_DIR) / "tests/golden/scenario";
        for (const char* name : {"golden.kif", "golden_parameters.txt", "golden_drugs.txt"})
            dir_.write(name, test::read_file(folder / name));
    }
    void edit(const std::string& from, const std::string& to) {
        std::string text = test::read_file(dir_.file("golden_parameters.txt"));
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        dir_.write("golden_parameters.txt", text);
    }
    // The room the initial population takes, read and set up as a run does.
    std::size_t initial_bytes() {
        Model model;
        read_input(model, dir_.file("golden.kif"));
        model.base_name = dir_.file("setup");
        create_output(model.crude_file, model.base_name + ".kof", true);
        setup_model(model);
        remove_failed_outputs(model);
        return model.population.person_bytes_held() + model.population.worm_bytes_held();
    }
    // The message a run ends with ("" when it runs whole).
    std::string run() {
        Model model;
        try {
            run_simulation(model, RunRequest{dir_.file("golden.kif"), dir_.file("run"), 5, false});
        } catch (const Fatal& e) {
            remove_failed_outputs(model);
            return e.what();
        }
        return "";
    }
    test::ScratchDir dir_;
};

TEST_F(OverBudget, EachPlaceEndsWithItsOwnMessage) {
    const std::size_t held = memory_held();
    EXPECT_EQ(run(), "");
    {
        // Not even the initial population fits.
        BudgetOf budget(held + 1000);
        EXPECT_EQ(run(), "memory  full\n");
    }
    // No worms (no warm-up infection, so no mf either): births outgrow the room.
    edit("\n1.5\n", "\n0\n");
    const std::size_t people = initial_bytes();
    {
        BudgetOf budget(held + people);
        EXPECT_EQ(run(), "memory full\n");
    }
    // No births: the first worms outgrow the room.
    SetUp();
    for (const char* fertility :
         {"20 0.12 0.028 ", "30 0.15 0.11 ", "40 0.19 0.082 ", "50 0.25 0.016 "}) {
        std::string zero = fertility;
        zero.replace(zero.rfind(' ', zero.size() - 2) + 1, std::string::npos, "0 ");
        edit(fertility, zero);
    }
    {
        BudgetOf budget(held + initial_bytes());
        EXPECT_EQ(run(), "\nMemory full ");
    }
    EXPECT_EQ(memory_held(), held);  // every run gave its part back
    for (const fs::directory_entry& e : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace kes
