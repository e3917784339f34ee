#pragma once
// The population store: persons in list order of creation, each with its
// female and male worms. Person records live in an index-based arena with a
// LIFO free pool, so a steady population runs without heap traffic; a dead
// person's record, with its worm arrays and history, is the next one reused.
// The list itself is an array of record indices in list order: removal
// during the monthly pass compacts it in place (order kept), births append,
// and a pass can load the records a few persons ahead of the one it works on.
//
// A person's worm list is "newest first". It is held as a contiguous array
// with the newest worm at the back, so adding a worm is a push and a walk of
// the list in its designed order runs from the back to the front; removal
// during a walk compacts the array and keeps the order of the survivors.
// The worm lists are changed only through the store's worm operations
// (add_worm, edit_female_worms, edit_male_worms, clear_worms), which keep the
// cached census of the host update right; nothing else can reach them.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace kes {

using PersonId = std::int32_t;
constexpr PersonId kNoPerson = -1;

struct FemaleWorm {
    std::int32_t mature_time;  // ticks: adult from this time on
    std::int32_t death_time;   // ticks: removed in the first month with now >= death_time
    float mf_rate;             // mf added to the host's density per month while productive
};

struct MaleWorm {
    std::int32_t mature_time;
    std::int32_t death_time;
};

// Bits of Person::flags.
enum PersonFlag : std::uint8_t {
    kFemale = 1,
    kCohort = 2,
    kExaminedNow = 4,
    kMfPositive = 8,
};

// What a walk of a person's worm lists at a tick found: the mature worms of
// each sex and the mf that the mature females add this month (their rates,
// newest first, when the person is productive).
struct WormCensus {
    std::int32_t mature_females = 0;
    std::int32_t mature_males = 0;
    float mf_output = 0.0f;

    friend bool operator==(const WormCensus&, const WormCensus&) = default;
};

// A person's worms with the last census of them. Opaque: only the population
// store reads or changes it (see the worm operations of Population).
class WormLists {
    friend struct Population;

    std::vector<FemaleWorm> females_;  // newest at the back
    std::vector<MaleWorm> males_;      // newest at the back
    // The first tick at which a walk could find anything other than census_:
    // the earliest death of a worm, or maturity of an immature one. Until
    // then the census (the same worms, rates and order) stands; every change
    // to the lists lowers it. Ticks only move forward.
    std::int32_t next_change_ = std::numeric_limits<std::int32_t>::min();
    WormCensus census_;
};

struct Person {
    std::int32_t birth_time = 0;
    std::int32_t death_time = 0;
    std::uint8_t flags = 0;
    float exposure = 0.0f;
    float mf_density = 0.0f;
    float worm_immunity = 0.0f;
    float worm_immunity_decay = 0.0f;
    float larval_immunity = 0.0f;
    float larval_immunity_decay = 0.0f;
    float larval_immune_factor = 0.0f;
    float worm_immune_factor = 0.0f;
    float lymphoedema_threshold = 0.0f;
    float hydrocele_threshold = 0.0f;
    float lymphoedema_damage = 0.0f;
    float hydrocele_damage = 0.0f;
    float compliance = 0.0f;
    WormLists worms;  // through the population's worm operations only

    bool female() const { return (flags & kFemale) != 0; }
    int sex() const { return flags & kFemale; }
};

// A treated person's remembered response to one drug; kill_fraction < -0.5
// means that nothing is remembered yet.
struct DrugEffects {
    float kill_fraction = 0.0f;
    float mf_kill_fraction = 0.0f;
    float fecundity_reduction = 0.0f;
};

// Which per-survey history arrays exist (decided once per run).
struct HistoryLayout {
    bool on = false;  // detailed output wanted at all
    int n_surveys = 0;
    bool mfd = false, chr = false, rw = false, rl = false, fw = false, mw = false;
};

// Per-survey history of every person record, for the detailed output file.
// Arrays are flat: entry (id, survey) at id * n_surveys + survey.
struct PersonHistoryStore {
    std::vector<float> age;
    std::vector<std::int32_t> mfd;
    std::vector<std::int8_t> chr;
    std::vector<float> rw;
    std::vector<float> rl;
    std::vector<std::int32_t> fw;
    std::vector<std::int32_t> mw;
};

// Walks a worm list in its order, newest first, calling keep(worm) for each
// worm; a worm for which it returns false is removed. The survivors keep their
// order (the array is compacted towards its back as the walk goes).
template <class Worm, class Keep>
void walk_worms(std::vector<Worm>& worms, Keep&& keep) {
    std::size_t w = worms.size();  // survivors occupy [w, size)
    for (std::size_t i = worms.size(); i-- > 0;) {
        Worm& worm = worms[i];
        if (!keep(worm)) continue;
        // Only a survivor behind a removed worm moves: untouched memory stays clean.
        if (--w != i) worms[w] = worm;
    }
    if (w > 0) worms.erase(worms.begin(), worms.begin() + static_cast<std::ptrdiff_t>(w));
}

struct Population {
    std::vector<Person> records;         // the arena: list members and free records
    std::vector<PersonId> list;          // the persons, in list order
    std::vector<PersonId> free_persons;  // free records, the most recently freed last

    std::uint32_t n_persons() const { return static_cast<std::uint32_t>(list.size()); }
    std::uint32_t n_free_persons() const { return static_cast<std::uint32_t>(free_persons.size()); }

    // Per record: drug memory (n_drug_slots triples) and survey history.
    int n_drug_slots = 0;  // 0 when drug memory is off
    std::vector<DrugEffects> drug_memory;
    HistoryLayout history_layout;
    PersonHistoryStore history;

    Person& operator[](PersonId id) { return records[static_cast<std::size_t>(id)]; }
    const Person& operator[](PersonId id) const { return records[static_cast<std::size_t>(id)]; }
    DrugEffects* memory_of(PersonId id) {
        return drug_memory.data() +
               static_cast<std::size_t>(id) * static_cast<std::size_t>(n_drug_slots);
    }
    std::size_t history_index(PersonId id, int survey) const {
        return static_cast<std::size_t>(id) * static_cast<std::size_t>(history_layout.n_surveys) +
               static_cast<std::size_t>(survey);
    }

    // ---- Worm operations: the only way to a person's worms.

    // The worms of `id` as stored: the newest at the back.
    std::span<const FemaleWorm> female_worms(PersonId id) const {
        return (*this)[id].worms.females_;
    }
    std::span<const MaleWorm> male_worms(PersonId id) const { return (*this)[id].worms.males_; }
    std::uint32_t n_female_worms(PersonId id) const {
        return static_cast<std::uint32_t>((*this)[id].worms.females_.size());
    }
    std::uint32_t n_male_worms(PersonId id) const {
        return static_cast<std::uint32_t>((*this)[id].worms.males_.size());
    }

    // Adds a worm as the newest of its list; the next census walks the lists
    // no later than its maturity or death. Throws std::bad_alloc when no room
    // can be had; the lists are then unchanged.
    void add_worm(PersonId id, const FemaleWorm& worm) {
        WormLists& w = (*this)[id].worms;
        w.females_.push_back(worm);
        lower_next_change(w, worm.mature_time, worm.death_time);
    }
    void add_worm(PersonId id, const MaleWorm& worm) {
        WormLists& w = (*this)[id].worms;
        w.males_.push_back(worm);
        lower_next_change(w, worm.mature_time, worm.death_time);
    }

    // Visits the female (male) worms of `id` newest first; edit(worm) may
    // change the worm and returns false to remove it. The survivors keep
    // their order, and the next census walks the lists afresh.
    template <class Edit>
    void edit_female_worms(PersonId id, Edit&& edit) {
        WormLists& w = (*this)[id].worms;
        walk_worms(w.females_, edit);
        w.next_change_ = std::numeric_limits<std::int32_t>::min();
    }
    template <class Edit>
    void edit_male_worms(PersonId id, Edit&& edit) {
        WormLists& w = (*this)[id].worms;
        walk_worms(w.males_, edit);
        w.next_change_ = std::numeric_limits<std::int32_t>::min();
    }

    // Drops every worm of `id`; the arrays keep their room for the record's
    // next owner.
    void clear_worms(PersonId id) {
        WormLists& w = (*this)[id].worms;
        w.females_.clear();
        w.males_.clear();
        w.next_change_ = std::numeric_limits<std::int32_t>::min();
    }

    // The census of the host update at tick `now`: worms dead by `now` are
    // removed, the mature ones counted, and the mature females' rates summed,
    // newest first, when the person is productive (a mature male present, or
    // `mf_without_male`). The lists are walked only when something can have
    // changed since the last census; otherwise that census is returned. Debug
    // builds walk a skipped census all the same and stop the program if the
    // two differ. Ticks must not go back between censuses of a person.
    const WormCensus& worm_census(PersonId id, int now, bool mf_without_male) {
        WormLists& w = (*this)[id].worms;
        if (now >= w.next_change_) take_census(w, now, mf_without_male);
#ifndef NDEBUG
        else
            check_skipped_census(w, now, mf_without_male);
#endif
        return w.census_;
    }

    // Asks the processor to start loading the back of the worm arrays of
    // `id`, where a walk of them starts. Changes nothing.
    void prefetch_worms(PersonId id) const {
        const WormLists& w = (*this)[id].worms;
        auto prefetch_back = [](const auto& worms) {
            const auto begin = reinterpret_cast<std::uintptr_t>(worms.data());
            const std::uintptr_t end = begin + worms.size() * sizeof(worms[0]);
            for (std::uintptr_t at = end; at > begin && end - at < 8 * 64; at -= 64)
                __builtin_prefetch(reinterpret_cast<const void*>(at - 1));
        };
        prefetch_back(w.females_);
        prefetch_back(w.males_);
    }

private:
    static void lower_next_change(WormLists& w, std::int32_t mature_time, std::int32_t death_time) {
        w.next_change_ = std::min({w.next_change_, mature_time, death_time});
    }
    static void take_census(WormLists& w, int now, bool mf_without_male);
    static void check_skipped_census(const WormLists& w, int now, bool mf_without_male);
};

// Asks the processor to start loading the record of `id`. Changes nothing;
// it only hides memory latency in passes over the whole list.
inline void prefetch_person(const Population& population, PersonId id) {
    __builtin_prefetch(&population[id]);
}

// How far ahead of the current person a pass loads records and worms.
constexpr std::size_t kPrefetchDistance = 8;

// Prefetches for a pass at list position `i`: the worms `kPrefetchDistance`
// persons ahead and the record twice as far.
inline void prefetch_ahead(const Population& population, std::size_t i) {
    const std::size_t n = population.list.size();
    if (i + 2 * kPrefetchDistance < n)
        prefetch_person(population, population.list[i + 2 * kPrefetchDistance]);
    if (i + kPrefetchDistance < n)
        population.prefetch_worms(population.list[i + kPrefetchDistance]);
}

// Sets up an empty population whose records carry `n_drug_slots` drug-memory
// triples (0: none) and the history arrays of `layout`.
void new_population(Population& population, int n_drug_slots, const HistoryLayout& layout);

// Appends a person at the end of the list, reusing the most recently freed
// record when there is one. Worm lists are empty and history entries at their
// empty markers; every other field is left for the creator to set.
PersonId new_person(Population& population);

// A pass over the person list that may remove persons: `read` is the
// position of the current person, `write` where the next kept person goes.
// Removal is in place and keeps the order of the rest.
struct PersonCursor {
    std::size_t read = 0;
    std::size_t write = 0;
};

inline PersonCursor begin_pass(const Population&) { return PersonCursor{}; }
// The current person, or kNoPerson when the pass has reached the end.
inline PersonId current_person(const Population& population, const PersonCursor& cursor) {
    return cursor.read < population.list.size() ? population.list[cursor.read] : kNoPerson;
}
// Keeps the current person and moves to the next.
inline void advance(Population& population, PersonCursor& cursor) {
    population.list[cursor.write++] = population.list[cursor.read++];
}
// Removes the current person: its worms are dropped, the record goes on top of
// the free pool, and the cursor moves to the next person.
void unlink_current_person(Population& population, PersonCursor& cursor);
// Closes a pass: the list keeps the persons that were not removed. Every pass
// that may remove persons ends with it.
void end_pass(Population& population, const PersonCursor& cursor);

// Every record is in exactly one place, the list or the free pool, and free
// records hold no worms. For tests.
bool check_invariants(const Population& population);

}  // namespace kes
