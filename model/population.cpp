#include "model/population.h"

#include <algorithm>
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
    Person& p = pop[id];
    p.female_worms.clear();
    p.male_worms.clear();
    forget_worm_walk(p);
    clear_history(pop, id);
    return id;
}

void unlink_current_person(Population& pop, PersonCursor& cursor) {
    const PersonId id = pop.list[cursor.read++];
    Person& p = pop[id];
    // The worms go with the person; the arrays keep their room for the next owner.
    p.female_worms.clear();
    p.male_worms.clear();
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
        if (!pop[id].female_worms.empty() || !pop[id].male_worms.empty()) return false;
    }
    return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

}  // namespace kes
