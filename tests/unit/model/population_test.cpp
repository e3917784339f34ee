#include "model/population.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "numerics/random.h"

namespace kes {
namespace {

std::vector<PersonId> list_of(const Population& pop) { return pop.list(); }

}  // namespace

void PrintTo(const WormCensus& c, std::ostream* out) {
    *out << c.mature_females << " mature females, " << c.mature_males << " mature males, mf "
         << c.mf_output;
}

namespace {

// Builds a population of `n` persons, each with `worms` female and male worms.
Population make_population(int n, int worms = 0) {
    Population pop;
    new_population(pop, 0, HistoryLayout{});
    for (int i = 0; i < n; ++i) {
        const PersonId id = new_person(pop);
        for (int w = 0; w < worms; ++w) {
            pop.add_worm(id, FemaleWorm{0, 0, 0.0f});
            pop.add_worm(id, MaleWorm{0, 0});
        }
    }
    return pop;
}

// Runs one removal pass that removes the persons at the given list positions.
void remove_positions(Population& pop, const std::vector<int>& positions) {
    PersonCursor cursor = begin_pass(pop);
    int position = 0;
    while (!at_end(pop, cursor)) {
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
    EXPECT_EQ(pop.n_female_worms(a), 0u);
    EXPECT_EQ(pop.n_male_worms(a), 0u);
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
    const std::uint32_t kept = walk_worms(worms.data(), static_cast<std::uint32_t>(worms.size()),
                                          [&](const FemaleWorm& w) {
                                              visited.push_back(w.mature_time);
                                              return w.mature_time % 2 == 0;  // remove the odd ones
                                          });
    EXPECT_EQ(visited, (std::vector<int>{5, 4, 3, 2, 1, 0}));
    ASSERT_EQ(kept, 3u);
    EXPECT_EQ(worms[0].mature_time, 0);
    EXPECT_EQ(worms[1].mature_time, 2);
    EXPECT_EQ(worms[2].mature_time, 4);
}

// The census of the host update may be kept from an earlier walk; whatever
// the store's operations did in between, it must be what a fresh count of
// the lists finds. Months of arrivals, deaths, maturity and treatments.
TEST(PopulationStore, ACensusAgreesWithAFreshCountAfterEveryKindOfChange) {
    Population pop;
    new_population(pop, 0, HistoryLayout{});
    const PersonId alone = new_person(pop);   // mf only with a mature male
    const PersonId either = new_person(pop);  // mf without a male
    Random random;
    seed_random(random, 2024);
    auto draw = [&](int n) { return raw_random(random) % n; };
    int removals = 0;
    for (int now = 0; now < 4 * 1200; now += 4) {
        for (const PersonId id : {alone, either}) {
            SCOPED_TRACE(testing::Message() << "tick " << now << ", person " << id);
            const WormCensus census = pop.worm_census(id, now, id == either);
            WormCensus fresh;
            for (const MaleWorm& w : pop.male_worms(id)) {
                ASSERT_GT(w.death_time, now) << "a dead worm was kept";
                if (w.mature_time <= now) ++fresh.mature_males;
            }
            const bool productive = fresh.mature_males > 0 || id == either;
            const auto females = pop.female_worms(id);
            for (auto w = females.rbegin(); w != females.rend(); ++w) {  // newest first
                ASSERT_GT(w->death_time, now) << "a dead worm was kept";
                if (w->mature_time > now) continue;
                ++fresh.mature_females;
                if (productive) fresh.mf_output += w->mf_rate;
            }
            EXPECT_EQ(census, fresh);
        }
        // Arrivals are rare and long-lived, so that most censuses have
        // nothing to walk; now and then a treatment removes about half.
        const int arrivals = draw(6) == 0 ? 1 + draw(3) : 0;
        for (int k = 0; k < arrivals; ++k) {
            const PersonId id = draw(2) == 0 ? alone : either;
            const int mature = now + draw(60);
            const int death = now + draw(2400);
            if (draw(2) == 0)
                pop.add_worm(id, FemaleWorm{mature, death, 0.5f + static_cast<float>(draw(7))});
            else
                pop.add_worm(id, MaleWorm{mature, death});
        }
        if (draw(40) == 0) {
            const PersonId id = draw(2) == 0 ? alone : either;
            auto survives = [&] {
                if (draw(2) == 0) return true;
                ++removals;
                return false;
            };
            const int which = draw(3);  // females, males or both
            if (which != 1)
                pop.edit_female_worms(pop[id], [&](FemaleWorm& w) {
                    w.mf_rate *= 0.5f;
                    return survives();
                });
            if (which != 0)
                pop.edit_male_worms(pop[id], [&](const MaleWorm&) { return survives(); });
        }
        if (now == 4 * 600) pop.clear_worms(pop[alone]);
    }
    EXPECT_GT(removals, 20);
}

// The worm arenas against plain arrays: persons gain worms one by one, lose
// some in walks, lose all at death, and their records are reused; every
// list keeps its worms in order, and the arenas reuse freed room instead of
// growing.
TEST(PopulationStore, WormBlocksKeepEveryListInOrderAndReuseFreedRoom) {
    Population pop;
    new_population(pop, 0, HistoryLayout{});
    Random random;
    seed_random(random, 99);
    auto draw = [&](int n) { return raw_random(random) % n; };
    std::vector<std::vector<FemaleWorm>> females;  // by record id
    std::vector<std::vector<MaleWorm>> males;
    auto make = [&] {
        const PersonId id = new_person(pop);
        const auto i = static_cast<std::size_t>(id);
        if (i >= females.size()) {
            females.resize(i + 1);
            males.resize(i + 1);
        }
        females[i].clear();
        males[i].clear();
    };
    for (int i = 0; i < 40; ++i) make();
    std::size_t most_used = 0;  // bytes of worms, at the most
    for (int step = 0; step < 20000; ++step) {
        Person& p = pop.persons[static_cast<std::size_t>(draw(static_cast<int>(pop.n_persons())))];
        const auto i = static_cast<std::size_t>(p.id());
        const int what = draw(100);
        if (what < 60) {  // a new worm; heavy persons get more
            const int n = 1 + (p.id() % 7 == 0 ? draw(20) : 0);
            for (int k = 0; k < n; ++k) {
                if (draw(2) == 0) {
                    const FemaleWorm w{step, step + draw(1000), static_cast<float>(draw(100))};
                    pop.add_worm(p, w);
                    females[i].push_back(w);
                } else {
                    const MaleWorm w{step, step + draw(1000)};
                    pop.add_worm(p, w);
                    males[i].push_back(w);
                }
            }
        } else if (what < 85) {  // a walk that removes some, newest first
            std::vector<bool> keep_f, keep_m;
            pop.edit_female_worms(p, [&](FemaleWorm&) {
                keep_f.push_back(draw(3) != 0);
                return keep_f.back();
            });
            pop.edit_male_worms(p, [&](const MaleWorm&) {
                keep_m.push_back(draw(3) != 0);
                return keep_m.back();
            });
            auto apply = [](auto& list, const std::vector<bool>& keep) {
                ASSERT_EQ(keep.size(), list.size());
                std::decay_t<decltype(list)> kept;
                for (std::size_t k = 0; k < list.size(); ++k)
                    if (keep[list.size() - 1 - k]) kept.push_back(list[k]);
                list = kept;
            };
            apply(females[i], keep_f);
            apply(males[i], keep_m);
        } else if (what < 95) {  // a death, then a birth that reuses the record
            PersonCursor cursor = begin_pass(pop);
            while (!at_end(pop, cursor)) {
                if (&current_person(pop, cursor) == &p)
                    unlink_current_person(pop, cursor);
                else
                    advance(pop, cursor);
            }
            end_pass(pop, cursor);
            make();
        }
        for (const Person& q : pop.persons) {
            const auto j = static_cast<std::size_t>(q.id());
            const auto f = pop.female_worms(q.id());
            const auto m = pop.male_worms(q.id());
            ASSERT_EQ(f.size(), females[j].size());
            ASSERT_EQ(m.size(), males[j].size());
            for (std::size_t k = 0; k < f.size(); ++k) {
                ASSERT_EQ(f[k].death_time, females[j][k].death_time);
                ASSERT_EQ(f[k].mf_rate, females[j][k].mf_rate);
            }
            for (std::size_t k = 0; k < m.size(); ++k)
                ASSERT_EQ(m[k].death_time, males[j][k].death_time);
        }
        std::size_t used = 0;
        for (std::size_t j = 0; j < females.size(); ++j)
            used += females[j].size() * sizeof(FemaleWorm) + males[j].size() * sizeof(MaleWorm);
        most_used = std::max(most_used, used);
    }
    EXPECT_TRUE(check_invariants(pop));
    // Freed room is used again: the arenas hold little more than the most
    // the lists ever used (and the first room an arena takes).
    EXPECT_LE(pop.worm_bytes_held(), most_used + most_used / 2 + 256 * 20);
}

}  // namespace
}  // namespace kes

namespace kes {
namespace {

// Sets the process's memory budget for the life of the object.
struct BudgetOf {
    explicit BudgetOf(std::size_t bytes) { set_memory_budget(bytes); }
    ~BudgetOf() { set_memory_budget(0); }
    BudgetOf(const BudgetOf&) = delete;
    BudgetOf& operator=(const BudgetOf&) = delete;
};

// Blocks that moved many times lie all over the arenas; the pass that ends
// then copies them back into list order, unless the memory budget has no
// room for the copy. Either way every list keeps its worms in order.
TEST(PopulationStore, APassAfterManyMovesLaysTheBlocksOutInListOrder) {
    struct Case {
        const char* name;
        std::size_t budget;  // 0: the machine's
        bool in_order;
    };
    const Case cases[] = {{"budget with room", 0, true}, {"no room for the copy", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Population pop = make_population(60);
        // One worm of each sex to every person, in an order unlike the
        // list's: each block moves as it fills, to wherever room is free.
        for (int round = 0; round < 40; ++round)
            for (std::size_t i = 0; i < pop.persons.size(); ++i) {
                Person& p = pop.persons[i * 37 % pop.persons.size()];
                const int k = round * 100 + p.id();
                pop.add_worm(p, FemaleWorm{k, k + 1, static_cast<float>(k)});
                pop.add_worm(p, MaleWorm{k, k + 2});
            }
        auto starts = [&] {
            std::vector<const void*> at;
            for (const PersonId id : pop.list()) {
                at.push_back(pop.female_worms(id).data());
                at.push_back(pop.male_worms(id).data());
            }
            return at;
        };
        auto sorted_by_sex = [](const std::vector<const void*>& at) {
            for (std::size_t i = 2; i < at.size(); ++i)
                if (std::less<>()(at[i], at[i - 2])) return false;
            return true;
        };
        ASSERT_FALSE(sorted_by_sex(starts()));  // scattered before
        std::vector<const void*> before = starts();
        before.erase(before.begin() + 2 * 7, before.begin() + 2 * 8);  // person 7 leaves
        {
            const BudgetOf budget(c.budget);
            remove_positions(pop, {7});
        }
        const std::vector<const void*> after = starts();
        if (c.in_order)
            EXPECT_TRUE(sorted_by_sex(after));
        else
            EXPECT_EQ(after, before);
        for (const PersonId id : pop.list()) {
            const auto f = pop.female_worms(id);
            const auto m = pop.male_worms(id);
            ASSERT_EQ(f.size(), 40u);
            ASSERT_EQ(m.size(), 40u);
            for (int round = 0; round < 40; ++round) {
                const int k = round * 100 + id;
                EXPECT_EQ(f[static_cast<std::size_t>(round)].death_time, k + 1);
                EXPECT_EQ(f[static_cast<std::size_t>(round)].mf_rate, static_cast<float>(k));
                EXPECT_EQ(m[static_cast<std::size_t>(round)].death_time, k + 2);
            }
        }
        EXPECT_TRUE(check_invariants(pop));
    }
}

// Compaction sorts the blocks in use by their starts a byte at a time: an
// arena above 65,536 slots needs the third byte. Blocks taken in an order
// unlike their owners' (and the blocks they left, free) are moved to the
// front in the order they lie, each with its worms.
TEST(PopulationStore, CompactionOfAnArenaAbove65536SlotsKeepsEveryBlock) {
    using Arena = WormArena<MaleWorm>;
    Arena arena;
    constexpr std::uint32_t kOwners = 40000;  // 40,000 free slots, then 80,000 in use
    std::vector<WormBlock> blocks(kOwners);
    std::vector<std::uint8_t> classes(kOwners, Arena::kNoBlock);
    const auto none = [] {};
    for (int worm = 0; worm < 2; ++worm)
        for (std::uint32_t i = 0; i < kOwners; ++i) {
            const std::uint32_t o = i * 7919u % kOwners;  // a permutation of the owners
            arena.make_room(blocks[o], classes[o], none);
            *arena.at(blocks[o].start + blocks[o].count++) =
                MaleWorm{static_cast<std::int32_t>(o), worm};
        }
    std::vector<std::uint64_t> keys, scratch(kOwners);
    std::uint32_t top = 0;
    for (std::uint32_t o = 0; o < kOwners; ++o) {
        keys.push_back(std::uint64_t{blocks[o].start} << 32 | o);
        top = std::max(top, blocks[o].start);
    }
    ASSERT_GT(top, 65536u);
    arena.compact(keys, scratch, [&](std::uint32_t o) {
        return std::pair<WormBlock&, std::uint8_t>(blocks[o], classes[o]);
    });
    std::vector<bool> taken(2 * kOwners, false);
    for (std::uint32_t o = 0; o < kOwners; ++o) {
        ASSERT_EQ(blocks[o].count, 2u);
        ASSERT_LT(blocks[o].start + 1, 2 * kOwners);  // packed at the front
        for (std::uint32_t k = 0; k < 2; ++k) {
            ASSERT_FALSE(taken[blocks[o].start + k]);
            taken[blocks[o].start + k] = true;
            const MaleWorm& w = *arena.at(blocks[o].start + k);
            ASSERT_EQ(w.mature_time, static_cast<std::int32_t>(o));
            ASSERT_EQ(w.death_time, static_cast<std::int32_t>(k));
        }
    }
    // The blocks keep the order in which they lay.
    for (std::uint32_t i = 1; i < kOwners; ++i)
        ASSERT_LT(blocks[(i - 1) * 7919u % kOwners].start, blocks[i * 7919u % kOwners].start);
}

// An arena grows from the heap into mapped pages of its own and on; its
// worms stay where they were in their lists, and a copy of the store holds
// the same.
TEST(PopulationStore, WormsSurviveTheGrowthOfALargeArenaAndACopy) {
    Population pop = make_population(2);
    constexpr int kWorms = 200000;  // 2.4 MB of females
    for (int k = 0; k < kWorms; ++k) {
        pop.add_worm(pop.persons[0], FemaleWorm{k, k + 1, static_cast<float>(k)});
        if (k % 2 == 0) pop.add_worm(pop.persons[1], MaleWorm{k, k + 3});
    }
    const Population copy = pop;
    for (const Population* store : {static_cast<const Population*>(&pop), &copy}) {
        const auto f = store->female_worms(0);
        const auto m = store->male_worms(1);
        ASSERT_EQ(f.size(), static_cast<std::size_t>(kWorms));
        ASSERT_EQ(m.size(), static_cast<std::size_t>(kWorms / 2));
        for (int k = 0; k < kWorms; ++k) {
            ASSERT_EQ(f[static_cast<std::size_t>(k)].death_time, k + 1);
            ASSERT_EQ(f[static_cast<std::size_t>(k)].mf_rate, static_cast<float>(k));
        }
        for (int k = 0; k < kWorms / 2; ++k)
            ASSERT_EQ(m[static_cast<std::size_t>(k)].death_time, 2 * k + 3);
    }
    EXPECT_GE(pop.worm_bytes_held(), kWorms * sizeof(FemaleWorm));
}

}  // namespace
}  // namespace kes
