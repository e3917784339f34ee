#include "model/population.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace kes {
namespace {

// Sets every history entry of record `id` to its empty marker.
void clear_history(Population& pop, PersonId id) {
    const HistoryLayout& h = pop.history_layout;
    if (!h.on || h.n_surveys == 0) return;
    const std::size_t from = pop.history_index(id, 0);
    const std::size_t to = from + static_cast<std::size_t>(h.n_surveys);
    auto fill = [&](auto& v, auto marker) {
        if (!v.empty())
            std::fill(v.begin() + static_cast<std::ptrdiff_t>(from),
                      v.begin() + static_cast<std::ptrdiff_t>(to), marker);
    };
    fill(pop.history.age, -1.0f);
    fill(pop.history.mfd, -1);
    fill(pop.history.chr, static_cast<std::int8_t>(-1));
    fill(pop.history.rw, -1.0f);
    fill(pop.history.rl, -1.0f);
    fill(pop.history.fw, -1);
    fill(pop.history.mw, -1);
}

// Makes room for the side arrays of one more record (drug memory, history).
void grow_side_arrays(Population& pop) {
    const std::size_t n_records = pop.records.size();
    if (pop.n_drug_slots > 0)
        pop.drug_memory.resize(n_records * static_cast<std::size_t>(pop.n_drug_slots));
    const HistoryLayout& h = pop.history_layout;
    if (h.on) {
        const std::size_t size = n_records * static_cast<std::size_t>(h.n_surveys);
        pop.history.age.resize(size);
        if (h.mfd) pop.history.mfd.resize(size);
        if (h.chr) pop.history.chr.resize(size);
        if (h.rw) pop.history.rw.resize(size);
        if (h.rl) pop.history.rl.resize(size);
        if (h.fw) pop.history.fw.resize(size);
        if (h.mw) pop.history.mw.resize(size);
    }
}

}  // namespace

void Population::take_census(WormLists& w, int now, bool mf_without_male) {
    std::int32_t next_change = std::numeric_limits<std::int32_t>::max();
    auto note = [&](std::int32_t mature_time, std::int32_t death_time) {
        next_change = std::min(next_change, death_time);
        if (mature_time > now) next_change = std::min(next_change, mature_time);
    };
    WormCensus census;
    walk_worms(w.males_, [&](const MaleWorm& worm) {
        if (worm.death_time <= now) return false;
        if (worm.mature_time <= now) ++census.mature_males;
        note(worm.mature_time, worm.death_time);
        return true;
    });
    const bool productive = census.mature_males > 0 || mf_without_male;
    walk_worms(w.females_, [&](const FemaleWorm& worm) {
        if (worm.death_time <= now) return false;
        if (worm.mature_time <= now) {
            ++census.mature_females;
            if (productive) census.mf_output += worm.mf_rate;
        }
        note(worm.mature_time, worm.death_time);
        return true;
    });
    w.census_ = census;
    w.next_change_ = next_change;
}

// A recount that changes nothing: a skipped census must find no worm dead and
// the same mature worms and production as the census it kept.
void Population::check_skipped_census(const WormLists& w, int now, bool mf_without_male) {
    WormCensus fresh;
    bool any_dead = false;
    for (std::size_t i = w.males_.size(); i-- > 0;) {
        const MaleWorm& worm = w.males_[i];
        if (worm.death_time <= now)
            any_dead = true;
        else if (worm.mature_time <= now)
            ++fresh.mature_males;
    }
    const bool productive = fresh.mature_males > 0 || mf_without_male;
    for (std::size_t i = w.females_.size(); i-- > 0;) {
        const FemaleWorm& worm = w.females_[i];
        if (worm.death_time <= now) {
            any_dead = true;
        } else if (worm.mature_time <= now) {
            ++fresh.mature_females;
            if (productive) fresh.mf_output += worm.mf_rate;
        }
    }
    if (!any_dead && fresh == w.census_) return;
    std::fprintf(stderr,
                 "worm census skipped at tick %d is stale: it holds %d mature females, %d mature "
                 "males, mf %g; a walk finds %d, %d, %g%s\n",
                 now, w.census_.mature_females, w.census_.mature_males,
                 static_cast<double>(w.census_.mf_output), fresh.mature_females, fresh.mature_males,
                 static_cast<double>(fresh.mf_output), any_dead ? " and dead worms" : "");
    std::abort();
}

void new_population(Population& population, int n_drug_slots, const HistoryLayout& layout) {
    population = Population{};
    population.n_drug_slots = n_drug_slots;
    population.history_layout = layout;
}

PersonId new_person(Population& pop) {
    PersonId id;
    try {
        if (pop.list.size() == pop.list.capacity()) pop.list.reserve(2 * pop.list.capacity() + 64);
        if (!pop.free_persons.empty()) {
            id = pop.free_persons.back();
            pop.free_persons.pop_back();
        } else {
            const std::size_t before = pop.records.size();
            try {
                pop.records.emplace_back();
                grow_side_arrays(pop);
            } catch (const std::bad_alloc&) {
                pop.records.resize(before);
                throw;
            }
            id = static_cast<PersonId>(before);
        }
    } catch (const std::bad_alloc&) {
        return kNoPerson;
    }
    pop.list.push_back(id);  // room reserved above: cannot fail
    pop.clear_worms(id);
    clear_history(pop, id);
    return id;
}

void unlink_current_person(Population& pop, PersonCursor& cursor) {
    const PersonId id = pop.list[cursor.read++];
    pop.clear_worms(id);  // the worms go with the person
    pop.free_persons.push_back(id);
}

void end_pass(Population& pop, const PersonCursor& cursor) {
    // Persons after the read position (none when the pass ran to the end) keep their place.
    const std::size_t tail = pop.list.size() - cursor.read;
    std::copy(pop.list.begin() + static_cast<std::ptrdiff_t>(cursor.read), pop.list.end(),
              pop.list.begin() + static_cast<std::ptrdiff_t>(cursor.write));
    pop.list.resize(cursor.write + tail);
}

bool check_invariants(const Population& pop) {
    const std::size_t n = pop.records.size();
    std::vector<int> seen(n, 0);
    for (const PersonId id : pop.list) {
        if (id < 0 || static_cast<std::size_t>(id) >= n || seen[static_cast<std::size_t>(id)]++)
            return false;
    }
    for (const PersonId id : pop.free_persons) {
        if (id < 0 || static_cast<std::size_t>(id) >= n || seen[static_cast<std::size_t>(id)]++)
            return false;
        if (pop.n_female_worms(id) != 0 || pop.n_male_worms(id) != 0) return false;
    }
    return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

}  // namespace kes
