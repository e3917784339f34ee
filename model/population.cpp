#include "model/population.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace kes {
namespace {

// Grows a vector to `size` elements with room taken an eighth at a time, so
// that what a store holds stays close to what it uses.
template <class Array>
void grow_to(Array& v, std::size_t size) {
    if (size > v.capacity()) v.reserve(std::max(size, v.capacity() + v.capacity() / 8 + 64));
    v.resize(size);
}

template <class Array>
std::size_t room(const Array& v) {
    return v.capacity() * sizeof(typename Array::value_type);
}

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

// Makes room for the side arrays of `n_records` records (drug memory, history).
void grow_side_arrays(Population& pop, std::size_t n_records) {
    if (pop.n_drug_slots > 0)
        grow_to(pop.drug_memory, n_records * static_cast<std::size_t>(pop.n_drug_slots));
    const HistoryLayout& h = pop.history_layout;
    if (h.on) {
        const std::size_t size = n_records * static_cast<std::size_t>(h.n_surveys);
        grow_to(pop.history.age, size);
        if (h.mfd) grow_to(pop.history.mfd, size);
        if (h.chr) grow_to(pop.history.chr, size);
        if (h.rw) grow_to(pop.history.rw, size);
        if (h.rl) grow_to(pop.history.rl, size);
        if (h.fw) grow_to(pop.history.fw, size);
        if (h.mw) grow_to(pop.history.mw, size);
    }
}

}  // namespace

namespace {

// Removes the worms dead by `now` from an array, keeping the order of the
// rest; returns how many are left.
template <class Worm>
std::uint32_t remove_dead(Worm* worms, std::uint32_t count, int now) {
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (worms[i].death_time > now) worms[kept++] = worms[i];
    return kept;
}

constexpr std::int32_t kNever = std::numeric_limits<std::int32_t>::max();

// What the times of a worm list say at `now`: its mature living worms, the
// first tick at which that can change (a death, a maturity, or the end of a
// mature female's sterility), and whether any worm is dead. Read front to
// back, the way memory is read best.
struct ListTimes {
    std::int32_t mature = 0;
    std::int32_t next_change = kNever;
    bool died = false;
};

template <class Worm>
ListTimes read_times(const Worm* worms, std::uint32_t count, int now) {
    ListTimes t;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Worm& w = worms[i];
        if (w.death_time <= now) {
            t.died = true;
            continue;
        }
        t.next_change = std::min(t.next_change, w.death_time);
        if (w.mature_time > now) {
            t.next_change = std::min(t.next_change, w.mature_time);
        } else {
            ++t.mature;
            if constexpr (std::is_same_v<Worm, FemaleWorm>)
                if (w.sterile_until > now) t.next_change = std::min(t.next_change, w.sterile_until);
        }
    }
    return t;
}

// A female that adds her mf this month: alive, mature and not sterile.
bool producing(const FemaleWorm& w, int now) {
    return w.death_time > now && w.mature_time <= now && w.sterile_until <= now;
}

}  // namespace

// The census counts and sums over the living worms; which worms died only
// matters for the lists, which are compacted afterwards when any did. The
// mf of the mature females is summed newest first, as the lists run. A list
// whose next change has not come is not walked: its part of the last census
// stands (the same worms, times and rates), except that the females are
// walked whenever the males' census changes whether they are productive.
void Population::take_census(Person& p, int now, bool mf_without_male) {
    PersonWorms& d = worms_of(p);
    const std::int32_t last_mature_males = p.census_mature_ - d.census_mature_females_;
    std::int32_t mature_males = last_mature_males;
    if (now >= d.male_next_change_) {
        const ListTimes males = read_times(male_arena_.at(d.males_.start), d.males_.count, now);
        mature_males = males.mature;
        d.male_next_change_ = males.next_change;
        if (males.died) {
            d.males_.count = remove_dead(male_arena_.at(d.males_.start), d.males_.count, now);
            male_arena_.fit(d.males_, d.male_class_, compact_males());
        }
    }
    const bool productive = mature_males > 0 || mf_without_male;
    const bool was_productive = last_mature_males > 0 || mf_without_male;
    std::int32_t mature_females = d.census_mature_females_;
    float mf_output = p.census_mf_;
    if (now >= d.female_next_change_ || productive != was_productive) {
        const FemaleWorm* females = female_arena_.at(d.females_.start);
        // The times first; then the rates of the mature females newest
        // first, from the cache.
        const ListTimes times = read_times(females, d.females_.count, now);
        mature_females = times.mature;
        mf_output = 0.0f;
        if (productive && mature_females > 0)
            for (std::uint32_t i = d.females_.count; i-- > 0;) {  // newest first
                const FemaleWorm w = females[i];
                if (producing(w, now)) mf_output += w.mf_rate;
            }
        d.female_next_change_ = times.next_change;
        if (times.died) {
            d.females_.count =
                remove_dead(female_arena_.at(d.females_.start), d.females_.count, now);
            female_arena_.fit(d.females_, d.female_class_, compact_females());
        }
    }
    d.census_mature_females_ = mature_females;
    p.census_mature_ = mature_females + mature_males;
    p.census_mf_ = mf_output;
    p.census_next_change_ = std::min(d.male_next_change_, d.female_next_change_);
#ifndef NDEBUG
    // What was kept must be what a walk of both lists finds.
    check_skipped_census(p, now, mf_without_male);
#endif
}

// A recount that changes nothing: a skipped census must find no worm dead and
// the same mature worms and production as the census it kept.
void Population::check_skipped_census(const Person& p, int now, bool mf_without_male) const {
    const PersonWorms& d = worms_of(p);
    WormCensus fresh;
    bool any_dead = false;
    const MaleWorm* males = male_arena_.at(d.males_.start);
    for (std::uint32_t i = d.males_.count; i-- > 0;) {
        if (males[i].death_time <= now)
            any_dead = true;
        else if (males[i].mature_time <= now)
            ++fresh.mature_males;
    }
    const bool productive = fresh.mature_males > 0 || mf_without_male;
    const FemaleWorm* females = female_arena_.at(d.females_.start);
    for (std::uint32_t i = d.females_.count; i-- > 0;) {
        if (females[i].death_time <= now) {
            any_dead = true;
        } else if (females[i].mature_time <= now) {
            ++fresh.mature_females;
            if (productive && producing(females[i], now)) fresh.mf_output += females[i].mf_rate;
        }
    }
    const WormCensus kept = census(p);
    if (!any_dead && fresh == kept) return;
    std::fprintf(stderr,
                 "worm census skipped at tick %d is stale: it holds %d mature females, %d mature "
                 "males, mf %g; a walk finds %d, %d, %g%s\n",
                 now, kept.mature_females, kept.mature_males, static_cast<double>(kept.mf_output),
                 fresh.mature_females, fresh.mature_males, static_cast<double>(fresh.mf_output),
                 any_dead ? " and dead worms" : "");
    std::abort();
}

namespace {

// A relayout of one arena under way: its blocks in use are copied, in the
// order of their owners in the list, into a new room.
template <class Worm>
struct Relayout {
    WormArena<Worm>& arena;
    WormBlock PersonWorms::*block;
    std::uint8_t PersonWorms::*size_class;
    WormSlots<Worm> fresh{};
    std::uint32_t to = 0;
    bool on = false;

    // Takes the new room when the arena has moved a block for every person
    // since its last relayout, and the process's memory budget has room for
    // the copy beside the arena. The new room holds no more than the old.
    void start(std::size_t n_persons) {
        if (arena.moves() <= n_persons) return;
        const std::size_t used = arena.slots_in_blocks();
        const std::size_t slots = std::min(arena.capacity(), used + used / 16 + 64);
        const std::size_t held = memory_held();
        if (slots * sizeof(Worm) > memory_budget() || held > memory_budget() - slots * sizeof(Worm))
            return;
        try {
            fresh.reserve(slots);
        } catch (const std::bad_alloc&) {
            return;
        }
        fresh.resize(used);
        on = true;
    }
    KES_ALWAYS_INLINE void prefetch(const PersonWorms& d) const {
        if (on && d.*size_class != WormArena<Worm>::kNoBlock)
            KES_PREFETCH(arena.at((d.*block).start));
    }
    void copy(PersonWorms& d) {
        const std::uint8_t c = d.*size_class;
        if (!on || c == WormArena<Worm>::kNoBlock) return;
        WormBlock& b = d.*block;
        std::memcpy(static_cast<void*>(fresh.data() + to), arena.at(b.start),
                    b.count * sizeof(Worm));
        b.start = to;
        to += WormArena<Worm>::capacity_of(c);
    }
    void finish() {
        if (on) arena.adopt(std::move(fresh));
    }
};

// Copies one arena's blocks in list order, when its relayout is due;
// `worms` are the worm records by record id.
template <class Worm>
void copy_in_list_order(const GrowingArray<Person>& persons, GrowingArray<PersonWorms>& worms,
                        Relayout<Worm>&& relayout) {
    relayout.start(persons.size());
    if (!relayout.on) return;
    constexpr std::size_t kAhead = kReadAheadPersons;
    const std::size_t n = persons.size();
    auto of = [&](std::size_t i) -> PersonWorms& {
        return worms[static_cast<std::size_t>(persons[i].id())];
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (i + 2 * kAhead < n) KES_PREFETCH(&of(i + 2 * kAhead));
        if (i + kAhead < n) relayout.prefetch(of(i + kAhead));
        relayout.copy(of(i));
    }
    relayout.finish();
}

}  // namespace

// Blocks move as their worms come and go, and land wherever room is free:
// after a while a pass over the list reads the worms from all over the
// arenas. Every so often they are copied back into list order, each block
// keeping its class, so that a pass reads them front to back again. One
// arena at a time: the copy beside the arenas is never more than one of them.
void Population::relayout_if_scattered() {
    copy_in_list_order(
        persons, worms_,
        Relayout<FemaleWorm>{female_arena_, &PersonWorms::females_, &PersonWorms::female_class_});
    copy_in_list_order(
        persons, worms_,
        Relayout<MaleWorm>{male_arena_, &PersonWorms::males_, &PersonWorms::male_class_});
}

std::size_t Population::position_of(PersonId id) const {
    if (moving_) {
        for (std::size_t i = 0; i < persons.size(); ++i)
            if (persons[i].id() == id) return i;
        throw std::out_of_range("no listed person of that id");
    }
    if (!positions_valid_) {
        positions_.assign(details.size(), std::numeric_limits<std::uint32_t>::max());
        for (std::size_t i = 0; i < persons.size(); ++i)
            positions_[static_cast<std::size_t>(persons[i].id())] = static_cast<std::uint32_t>(i);
        positions_valid_ = true;
    }
    return positions_.at(static_cast<std::size_t>(id));
}

std::vector<PersonId> Population::list() const {
    std::vector<PersonId> ids;
    ids.reserve(persons.size());
    for (const Person& p : persons) ids.push_back(p.id());
    return ids;
}

std::size_t Population::person_bytes_held() const {
    return room(persons) + room(details) + room(worms_) + room(free_persons) + room(drug_memory) +
           room(history.age) + room(history.mfd) + room(history.chr) + room(history.rw) +
           room(history.rl) + room(history.fw) + room(history.mw) + room(positions_);
}

std::size_t Population::worm_bytes_held() const {
    return female_arena_.bytes_held() + male_arena_.bytes_held();
}

void Population::reserve(std::size_t n) {
    persons.reserve(n);
    details.reserve(n);
    worms_.reserve(n);
}

void Population::restore_records(std::size_t n_records) {
    persons.clear();
    free_persons.clear();
    details.assign(n_records, PersonDetails{});
    worms_.assign(n_records, PersonWorms{});
    grow_side_arrays(*this, n_records);
    for (std::size_t id = 0; id < n_records; ++id) clear_history(*this, static_cast<PersonId>(id));
    free_persons.reserve(n_records);
    persons.reserve(n_records);
    forget_positions();
}

Person& Population::restore_listed(PersonId id, std::uint8_t flags) {
    Person& p = persons.emplace_back();
    p.id_flags_ = static_cast<std::uint32_t>(id) << 4;
    p.set_flags(flags);
    forget_positions();
    return p;
}

void Population::release_record(Person& p) {
    clear_worms(p);  // the worms go with the person
    free_persons.push_back(p.id());
}

void new_population(Population& population, int n_drug_slots, const HistoryLayout& layout) {
    population = Population{};
    population.n_drug_slots = n_drug_slots;
    population.history_layout = layout;
}

PersonId new_person(Population& pop) {
    PersonId id;
    try {
        if (pop.persons.size() == pop.persons.capacity())
            pop.persons.reserve(pop.persons.capacity() + pop.persons.capacity() / 8 + 64);
        if (!pop.free_persons.empty()) {
            id = pop.free_persons.back();
            pop.free_persons.pop_back();
        } else {
            const std::size_t before = pop.details.size();
            if (before >= kMaxPersonRecords) return kNoPerson;
            // The free pool must take every record back without failing.
            if (pop.free_persons.capacity() < before + 1)
                pop.free_persons.reserve(before + before / 8 + 64);
            try {
                grow_to(pop.details, before + 1);
                grow_to(pop.worms_, before + 1);
                grow_side_arrays(pop, before + 1);
            } catch (const std::bad_alloc&) {
                pop.details.resize(before);
                pop.worms_.resize(std::min(pop.worms_.size(), before));
                throw;
            }
            id = static_cast<PersonId>(before);
        }
    } catch (const std::bad_alloc&) {
        return kNoPerson;
    }
    pop.forget_positions();
    Person& p = pop.persons.emplace_back();  // room reserved above: cannot fail
    p.id_flags_ = static_cast<std::uint32_t>(id) << 4;
    pop.details_of(id) = PersonDetails{};
    pop.worms_of(id) = PersonWorms{};
    clear_history(pop, id);
    return id;
}

void end_pass(Population& pop, PersonCursor cursor) {
    // Persons after the read position (none when the pass ran to the end) keep their place.
    if (cursor.write != cursor.read)
        std::copy(pop.persons.begin() + static_cast<std::ptrdiff_t>(cursor.read), pop.persons.end(),
                  pop.persons.begin() + static_cast<std::ptrdiff_t>(cursor.write));
    pop.persons.resize(pop.persons.size() - (cursor.read - cursor.write));
    pop.set_moving(false);
    pop.relayout_if_scattered();
}

bool check_invariants(const Population& pop) {
    const std::size_t n = pop.details.size();
    std::vector<int> seen(n, 0);
    for (const Person& p : pop.persons) {
        const PersonId id = p.id();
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
