#include "model/population.h"

#include <gtest/gtest.h>

#include <vector>

namespace kes {
namespace {

std::vector<PersonId> list_of(const Population& pop) { return pop.list; }

// Builds a population of `n` persons, each with `worms` female and male worms.
Population make_population(int n, int worms = 0) {
    Population pop;
    new_population(pop, 0, HistoryLayout{});
    for (int i = 0; i < n; ++i) {
        const PersonId id = new_person(pop);
        for (int w = 0; w < worms; ++w) {
            pop[id].female_worms.push_back(FemaleWorm{0, 0, 0.0f});
            pop[id].male_worms.push_back(MaleWorm{0, 0});
        }
    }
    return pop;
}

// Runs one removal pass that removes the persons at the given list positions.
void remove_positions(Population& pop, const std::vector<int>& positions) {
    PersonCursor cursor = begin_pass(pop);
    int position = 0;
    while (current_person(pop, cursor) != kNoPerson) {
        bool remove = false;
        for (int p : positions) remove = remove || p == position;
        ++position;
        if (remove)
            unlink_current_person(pop, cursor);
        else
            advance(pop, cursor);
    }
    end_pass(pop, cursor);
}

TEST(PopulationStore, RemovalDuringAPassKeepsTheOrderOfTheRest) {
    struct Case {
        const char* name;
        int n;
        std::vector<int> remove;
        std::vector<PersonId> left;
    };
    const Case cases[] = {
        {"only person", 1, {0}, {}}, {"first", 4, {0}, {1, 2, 3}}, {"middle", 4, {1, 2}, {0, 3}},
        {"last", 4, {3}, {0, 1, 2}}, {"all", 3, {0, 1, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Population pop = make_population(c.n, 2);
        remove_positions(pop, c.remove);
        EXPECT_EQ(list_of(pop), c.left);
        EXPECT_EQ(pop.n_persons(), c.left.size());
        EXPECT_EQ(pop.n_free_persons(), c.remove.size());
        EXPECT_TRUE(check_invariants(pop));
    }
}

TEST(PopulationStore, ARemovedRecordIsReusedFirstWithEmptyWormLists) {
    Population pop = make_population(3, 3);
    remove_positions(pop, {0, 2});  // frees 0, then 2: 2 is on top of the pool
    const PersonId a = new_person(pop);
    const PersonId b = new_person(pop);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(list_of(pop), (std::vector<PersonId>{1, 2, 0}));
    EXPECT_EQ(pop[a].n_female_worms(), 0u);
    EXPECT_EQ(pop[a].n_male_worms(), 0u);
    EXPECT_TRUE(check_invariants(pop));
}

TEST(PopulationStore, AReusedRecordHasEveryHistoryEntryEmpty) {
    Population pop;
    HistoryLayout layout;
    layout.on = true;
    layout.n_surveys = 2;
    layout.mfd = layout.chr = layout.fw = true;
    new_population(pop, 2, layout);
    const PersonId id = new_person(pop);
    pop.history.age[pop.history_index(id, 1)] = 12.5f;
    pop.history.mfd[pop.history_index(id, 0)] = 7;
    pop.history.chr[pop.history_index(id, 1)] = 3;
    remove_positions(pop, {0});
    ASSERT_EQ(new_person(pop), id);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(pop.history.age[pop.history_index(id, s)], -1.0f);
        EXPECT_EQ(pop.history.mfd[pop.history_index(id, s)], -1);
        EXPECT_EQ(pop.history.chr[pop.history_index(id, s)], -1);
        EXPECT_EQ(pop.history.fw[pop.history_index(id, s)], -1);
    }
    EXPECT_TRUE(pop.history.rw.empty());
    EXPECT_EQ(pop.drug_memory.size(), 2u);
}

TEST(PopulationStore, WalkingWormsVisitsNewestFirstAndKeepsSurvivorsInOrder) {
    std::vector<FemaleWorm> worms;
    for (int i = 0; i < 6; ++i) worms.push_back(FemaleWorm{i, i, 0.0f});  // newest last
    std::vector<int> visited;
    walk_worms(worms, [&](const FemaleWorm& w) {
        visited.push_back(w.mature_time);
        return w.mature_time % 2 == 0;  // remove the odd ones
    });
    EXPECT_EQ(visited, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    ASSERT_EQ(worms.size(), 3u);
    EXPECT_EQ(worms[0].mature_time, 0);
    EXPECT_EQ(worms[1].mature_time, 2);
    EXPECT_EQ(worms[2].mature_time, 4);
}

}  // namespace
}  // namespace kes
