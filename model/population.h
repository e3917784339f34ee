#pragma once
// The population store: persons in list order of creation, each with its
// female and male worms.
//
// A person is two records. The person record (Person: one cache line of 64
// bytes) holds what the monthly passes read and write for everybody: times,
// exposure, mf density, immunity, damage, and the census of its worms. The
// person records are the list itself: one array in list order, which the pass
// that removes the dead compacts in place (order kept) and births append to,
// so that every pass streams through memory. The rest of a person is found
// by the record id that the person record carries: its compliance and
// disease thresholds (PersonDetails), where its worms are with their census
// by sex (PersonWorms: 32 bytes aligned to 32, so that a census or a new worm
// reads one cache line of it), drug memory and survey history. Ids are
// reused last-freed-first: a dead person's id, with its details, drug memory
// and history, goes to the next person created.
//
// Worms live in one arena per worm sex. A person's worms of one sex are one
// block of it, newest at the back; blocks come in size classes about 1.25
// apart, taken from a free list of their class (last freed first) or from
// the end of the arena. A full block moves to the next class; after removals
// a block moves to the class that fits its worms (a copy of no more worms
// than the walk that removed them read); a dead person's blocks go back at
// once, so a reused record starts with none. The arena grows by a sixteenth
// at a time, in room that grows without copying (system/growing_room.h).
// Moved blocks land wherever room is free; once an arena has moved a block
// for every person, the pass that ends next copies its blocks into list
// order, so that the passes read the worms front to back. A walk of a list
// in its list order (newest first) runs from the back of the block to
// the front; removal during a walk keeps the survivors' order.
// The worm lists are changed only through the store's worm operations
// (add_worm, edit_female_worms, edit_male_worms, clear_worms), which keep the
// cached census of the host update right; nothing else can reach them.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "system/compiler.h"
#include "system/growing_room.h"
#include "system/large_pages.h"
#include "system/memory_budget.h"

namespace kes {

using PersonId = std::int32_t;
constexpr PersonId kNoPerson = -1;

// No sterility: a female that no drug has made sterile.
constexpr std::int32_t kNeverSterile = std::numeric_limits<std::int32_t>::min();

struct FemaleWorm {
    std::int32_t mature_time;  // ticks: adult from this time on
    std::int32_t death_time;   // ticks: removed in the first month with now >= death_time
    float mf_rate;             // mf added to the host's density per month while productive
    // ticks: a drug's temporary sterilisation; a mature female produces no mf
    // while now < sterile_until, and counts as a worm all the same.
    std::int32_t sterile_until = kNeverSterile;
};

struct MaleWorm {
    std::int32_t mature_time;
    std::int32_t death_time;
};

// Bits of a person's flags.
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

// Writes `value` to a field of a record only where its bits differ: a
// record that keeps its values is not written, and its cache line stays
// clean.
inline void set_if_changed(float& field, float value) {
    if (std::bit_cast<std::uint32_t>(field) != std::bit_cast<std::uint32_t>(value)) field = value;
}

// Largest number of person records a store holds: the record id shares a
// 32-bit word with the four flag bits.
constexpr std::uint32_t kMaxPersonRecords = 1u << 28;

// The person record: everything the monthly passes read for everybody.
struct alignas(64) Person {
    std::int32_t birth_time = 0;
    std::int32_t death_time = 0;
    float exposure = 0.0f;
    float mf_density = 0.0f;
    float worm_immunity = 0.0f;
    float worm_immunity_decay = 0.0f;
    float worm_immune_factor = 0.0f;
    float larval_immunity = 0.0f;
    float larval_immunity_decay = 0.0f;
    float larval_immune_factor = 0.0f;
    float lymphoedema_damage = 0.0f;
    float hydrocele_damage = 0.0f;

    PersonId id() const { return static_cast<PersonId>(id_flags_ >> 4); }
    std::uint8_t flags() const { return static_cast<std::uint8_t>(id_flags_ & 15u); }
    bool has(PersonFlag flag) const { return (id_flags_ & flag) != 0; }
    void set(PersonFlag flag) { id_flags_ |= flag; }
    void clear(PersonFlag flag) { id_flags_ &= ~static_cast<std::uint32_t>(flag); }
    // Sets all four bits at once (0 .. 15).
    void set_flags(std::uint8_t flags) { id_flags_ = (id_flags_ & ~15u) | (flags & 15u); }
    bool female() const { return has(kFemale); }
    int sex() const { return static_cast<int>(id_flags_ & kFemale); }

    // The last census of the worms (see Population::update_census): mature
    // worms of both sexes and this month's mf output of the females.
    std::int32_t mature_worms() const { return census_mature_; }
    float mf_output() const { return census_mf_; }

    // Whether the record's sixteen words hold its fields in the order of
    // PersonWord (below).
    static consteval bool words_in_order();

private:
    friend struct Population;
    friend PersonId new_person(struct Population& population);
    std::uint32_t id_flags_ = 0;  // record id << 4 | flags
    // The first tick at which a walk of the worm lists could find anything
    // other than the census: the earliest death of a worm, or maturity of an
    // immature one. Until then the census (the same worms, rates and order)
    // stands; every change to the lists lowers it. Ticks only move forward.
    std::int32_t census_next_change_ = std::numeric_limits<std::int32_t>::min();
    std::int32_t census_mature_ = 0;
    float census_mf_ = 0.0f;
};
static_assert(sizeof(Person) == 64, "a person record is one cache line");

// The person record as sixteen 32-bit words, for code that reads and writes
// the records of several persons at once (model/person_kernel.cpp): its
// fields in the order of their declaration. The last four are the store's
// own: the record id with the flags, and the worm census (see update_census).
enum PersonWord : unsigned {
    kWordBirthTime,
    kWordDeathTime,
    kWordExposure,
    kWordMfDensity,
    kWordWormImmunity,
    kWordWormImmunityDecay,
    kWordWormImmuneFactor,
    kWordLarvalImmunity,
    kWordLarvalImmunityDecay,
    kWordLarvalImmuneFactor,
    kWordLymphoedemaDamage,
    kWordHydroceleDamage,
    kWordIdFlags,
    kWordCensusNextChange,
    kWordCensusMature,
    kWordCensusMf,
    kPersonWords
};

consteval bool Person::words_in_order() {
    Person p;
    float* floats[] = {&p.exposure,
                       &p.mf_density,
                       &p.worm_immunity,
                       &p.worm_immunity_decay,
                       &p.worm_immune_factor,
                       &p.larval_immunity,
                       &p.larval_immunity_decay,
                       &p.larval_immune_factor,
                       &p.lymphoedema_damage,
                       &p.hydrocele_damage};
    p.birth_time = 1;
    p.death_time = 2;
    for (int k = 0; k < 10; ++k) *floats[k] = static_cast<float>(k + 3);
    p.id_flags_ = 13;
    p.census_next_change_ = 14;
    p.census_mature_ = 15;
    p.census_mf_ = 16.0f;
    struct Words {
        std::uint32_t w[kPersonWords];
    };
    const Words words = std::bit_cast<Words>(p);
    for (unsigned k = 0; k < kPersonWords; ++k) {
        const bool is_float = k >= kWordExposure && k <= kWordHydroceleDamage;
        const std::uint32_t want = is_float || k == kWordCensusMf
                                       ? std::bit_cast<std::uint32_t>(static_cast<float>(k + 1))
                                       : k + 1;
        if (words.w[k] != want) return false;
    }
    return true;
}
static_assert(Person::words_in_order(), "the person record's words are its fields in order");

// Where a person's worms of one sex are: a block of the arena of that sex.
struct WormBlock {
    std::uint32_t start = 0;  // first slot of the block
    std::uint32_t count = 0;  // worms in it, at [start, start + count), newest last
};

// The rest of a person, by record id: read in examination and treatment
// months and at birth.
struct PersonDetails {
    float compliance = 0.0f;
    float lymphoedema_threshold = 0.0f;
    float hydrocele_threshold = 0.0f;
};

// Where a person's worms are, with their last census by sex, by record id:
// read by the census walks and when its worms change.
struct alignas(32) PersonWorms {
private:
    friend struct Population;
    std::int32_t census_mature_females_ = 0;
    // The first tick at which a walk of the female (male) list could find
    // anything other than the last census of that list: the census walks
    // only the lists whose time has come, and the females also when the
    // males' census changes whether the females are productive.
    std::int32_t female_next_change_ = std::numeric_limits<std::int32_t>::min();
    std::int32_t male_next_change_ = std::numeric_limits<std::int32_t>::min();
    WormBlock females_;
    WormBlock males_;
    std::uint8_t female_class_ = 0xFF;  // size class of the block; 0xFF: none
    std::uint8_t male_class_ = 0xFF;
};
static_assert(sizeof(PersonWorms) == 32, "a person's worm record is half a cache line");

// The slots of an arena in its room.
template <class Worm>
class WormSlots {
    static_assert(std::is_trivially_copyable_v<Worm>, "worms move as bytes");

public:
    Worm* data() { return static_cast<Worm*>(room_.data()); }
    const Worm* data() const { return static_cast<const Worm*>(room_.data()); }
    std::size_t size() const { return room_.used() / sizeof(Worm); }
    std::size_t capacity() const { return room_.bytes() / sizeof(Worm); }
    void reserve(std::size_t n) {
        if (n > capacity()) room_.grow(n * sizeof(Worm));
    }
    // Within the capacity: new slots are undefined until written.
    void resize(std::size_t n) { room_.set_used(n * sizeof(Worm)); }

private:
    GrowingRoom room_;
};

// One arena of worms of one sex, in blocks of size classes 1, 2, 3, 4, 5, 6,
// 7, 8, 10, 12, 14, 16, 20, ... (four classes to each doubling from 4 on).
template <class Worm>
class WormArena {
    static_assert(sizeof(Worm) >= sizeof(std::uint32_t),
                  "a free block links through its first slot");

public:
    static constexpr std::uint8_t kNoBlock = 0xFF;
    static constexpr std::uint8_t kLargestClass = 118;  // 7 << 28 slots

    static std::uint32_t capacity_of(std::uint8_t size_class) {
        if (size_class < 3) return size_class + 1u;
        const unsigned k = size_class - 3u;
        return (4u + (k & 3u)) << (k >> 2);
    }
    // The smallest class that holds `count` worms (count >= 1).
    static std::uint8_t class_for(std::uint32_t count) {
        std::uint8_t c = 0;
        while (capacity_of(c) < count) ++c;
        return c;
    }

    Worm* at(std::uint32_t slot) { return slots_.data() + slot; }
    const Worm* at(std::uint32_t slot) const { return slots_.data() + slot; }

    // Makes room in `block` (of class `size_class`) for one more worm at its
    // back: a block with no room moves, worms and all, to the next class.
    // Throws std::bad_alloc when no room can be had; nothing changes then.
    // `compact_all` moves every block in use together (see compact); it is
    // called when the arena would have to grow while much of it is free.
    template <class CompactAll>
    void make_room(WormBlock& block, std::uint8_t& size_class, CompactAll&& compact_all) {
        if (!block_full(block, size_class)) return;
        move_to(block, size_class, next_class(size_class), compact_all);
    }
    static bool block_full(const WormBlock& block, std::uint8_t size_class) {
        return size_class == kNoBlock || block.count == capacity_of(size_class);
    }
    // The class a full block moves to.
    static std::uint8_t next_class(std::uint8_t size_class) {
        return size_class == kNoBlock ? 0 : static_cast<std::uint8_t>(size_class + 1);
    }

    // After removals: a block moves to the class that fits its worms; an
    // empty one goes back to the arena.
    template <class CompactAll>
    void fit(WormBlock& block, std::uint8_t& size_class, CompactAll&& compact_all) {
        if (size_class == kNoBlock) return;
        if (block.count == 0) {
            release(block, size_class);
            return;
        }
        const std::uint8_t fitting = class_for(block.count);
        if (fitting == size_class) return;
        try {
            move_to(block, size_class, fitting, compact_all);
        } catch (const std::bad_alloc&) {
            // Keeping the larger block is as good, only less compact.
        }
    }

    // Gives the block back (its class's free list); the block is then empty.
    void release(WormBlock& block, std::uint8_t& size_class) {
        // A free block holds the start of the next free block of its class in
        // its first slot (every worm is 8 bytes or more).
        if (size_class != kNoBlock) push_free(block.start, size_class);
        block = WormBlock{};
        size_class = kNoBlock;
    }

    // Bytes held: the arena's room.
    std::size_t bytes_held() const { return slots_.capacity() * sizeof(Worm); }

    // Moves every block in use to the front of the arena, in the order they
    // lie, and forgets the free blocks. `blocks` holds one key for each block
    // in use: its start in the high 32 bits and its owner in the low 32.
    // `block_of(owner)` gives the owner's block and its class; its start is
    // set to the new one. Worms keep their order within their block. The
    // sort reads only the keys, not the owners' records.
    template <class BlockOf>
    void compact(std::vector<std::uint64_t>& blocks, std::vector<std::uint64_t>& scratch,
                 BlockOf&& block_of) {
        sort_by_start(blocks, scratch);
        auto start_of = [&](std::size_t i) { return static_cast<std::uint32_t>(blocks[i] >> 32); };
        // Blocks that lie one after another, up to the next free block, move
        // as one run.
        std::uint32_t to = 0;
        for (std::size_t i = 0; i < blocks.size();) {
            const std::uint32_t from = start_of(i);
            std::uint32_t end = from;
            for (; i < blocks.size() && start_of(i) == end; ++i) {
                auto [block, size_class] = block_of(static_cast<std::uint32_t>(blocks[i]));
                block.start = to + (end - from);
                end += capacity_of(size_class);
            }
            if (from != to)
                std::memmove(static_cast<void*>(at(to)), at(from), (end - from) * sizeof(Worm));
            to += end - from;
        }
        slots_.resize(to);
        std::fill(std::begin(free_), std::end(free_), kNoFree);
        free_slots_ = 0;
    }

private:
    // Sorts the keys of compact by their starts (distinct, below the arena's
    // size): a radix sort, a byte of the start a pass, from the lowest byte
    // up to the highest the arena's size needs. It makes no comparisons, so
    // no branch mispredicts, unlike a comparison sort of keys in random order.
    // `scratch` is as large as `keys`.
    void sort_by_start(std::vector<std::uint64_t>& keys,
                       std::vector<std::uint64_t>& scratch) const {
        const std::size_t top = slots_.size();
        for (unsigned shift = 32; shift < 64 && (top >> (shift - 32)) > 0; shift += 8) {
            std::size_t count[257] = {};
            for (const std::uint64_t k : keys) ++count[((k >> shift) & 0xFF) + 1];
            for (std::size_t b = 1; b < 257; ++b) count[b] += count[b - 1];
            for (const std::uint64_t k : keys) scratch[count[(k >> shift) & 0xFF]++] = k;
            keys.swap(scratch);
        }
    }

    static constexpr std::uint32_t kNoFree = std::numeric_limits<std::uint32_t>::max();

    // Moves the block's worms to a new block of class `to`. When the arena
    // would have to grow while its free blocks hold more than a sixteenth of
    // it, the blocks in use are moved together first (the block too).
    template <class CompactAll>
    void move_to(WormBlock& block, std::uint8_t& size_class, std::uint8_t to,
                 CompactAll&& compact_all) {
        if (to > kLargestClass) throw std::bad_alloc();
        if (free_[to] == kNoFree && slots_.size() + capacity_of(to) > slots_.capacity() &&
            free_slots_ > slots_.size() / 16)
            compact_all();
        const std::uint32_t start = take(to);
        ++moves_;
        if (block.count > 0)
            std::memcpy(static_cast<void*>(at(start)), at(block.start), block.count * sizeof(Worm));
        const std::uint32_t count = block.count;
        release(block, size_class);
        block = WormBlock{start, count};
        size_class = to;
    }

    // Takes the most recently freed block of class `c` off its list.
    std::uint32_t pop_free(std::uint8_t c) {
        const std::uint32_t start = free_[c];
        std::memcpy(&free_[c], at(start), sizeof(std::uint32_t));
        free_slots_ -= capacity_of(c);
        return start;
    }
    void push_free(std::uint32_t start, std::uint8_t c) {
        std::memcpy(static_cast<void*>(at(start)), &free_[c], sizeof(std::uint32_t));
        free_[c] = start;
        free_slots_ += capacity_of(c);
    }

    // The start of a free block of class `c`: the most recently freed one, or
    // new room at the end of the arena.
    std::uint32_t take(std::uint8_t c) {
        if (free_[c] != kNoFree) return pop_free(c);
        const std::size_t size = slots_.size();
        const std::size_t need = size + capacity_of(c);
        if (need > kNoFree) throw std::bad_alloc();
        // Room grows by a sixteenth at a time: a little copying, little spare
        // room. A small arena (heap memory, below a room of mapped pages),
        // whose blocks' rounding to their classes leaves relatively more room
        // unused, grows by a thirty-second.
        if (need > slots_.capacity()) {
            const std::size_t step =
                size * sizeof(Worm) < GrowingRoom::kMappedBytes ? size / 32 : size / 16;
            slots_.reserve(std::max(need, size + step + 64));
        }
        slots_.resize(need);
        return static_cast<std::uint32_t>(size);
    }

    WormSlots<Worm> slots_;
    std::uint32_t free_[kLargestClass + 1];  // first free block of each class
    std::size_t free_slots_ = 0;             // slots in free blocks
    std::size_t moves_ = 0;                  // blocks moved since the last relayout

public:
    // Blocks moved since the last relayout (or since the arena began).
    std::size_t moves() const { return moves_; }
    // Slots of the blocks in use (each its class's capacity), and of the room.
    std::size_t slots_in_blocks() const { return slots_.size() - free_slots_; }
    std::size_t capacity() const { return slots_.capacity(); }
    // Takes `slots` (every block in use, laid out anew) as the arena.
    void adopt(WormSlots<Worm>&& slots) {
        slots_ = std::move(slots);
        std::fill(std::begin(free_), std::end(free_), kNoFree);
        free_slots_ = 0;
        moves_ = 0;
    }

    WormArena() { std::fill(std::begin(free_), std::end(free_), kNoFree); }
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

// A treated person's remembered response to one drug; kill_fraction < -0.5
// means that nothing is remembered yet.
struct DrugEffects {
    float kill_fraction = 0.0f;
    float mf_kill_fraction = 0.0f;
    float fecundity_reduction = 0.0f;
};

// Walks a worm list in its order, newest first (from the back), calling
// keep(worm) for each worm; a worm for which it returns false is removed. The
// survivors keep their order and end up at the front. Returns their number.
template <class Worm, class Keep>
std::uint32_t walk_worms(Worm* worms, std::uint32_t count, Keep&& keep) {
    std::uint32_t w = count;  // survivors occupy [w, count)
    for (std::uint32_t i = count; i-- > 0;) {
        Worm& worm = worms[i];
        if (!keep(worm)) continue;
        // Only a survivor behind a removed worm moves: untouched memory stays clean.
        if (--w != i) worms[w] = worm;
    }
    if (w > 0 && w < count)
        std::memmove(static_cast<void*>(worms), worms + w, (count - w) * sizeof(Worm));
    return count - w;
}

struct PersonCursor;
void end_pass(struct Population& population, PersonCursor cursor);

struct Population {
    // The persons, in list order.
    GrowingArray<Person> persons;
    // Per record id: details; the free ids, the most recently freed last.
    GrowingArray<PersonDetails> details;
    GrowingArray<PersonId> free_persons;

    std::uint32_t n_persons() const { return static_cast<std::uint32_t>(persons.size()); }
    std::uint32_t n_free_persons() const { return static_cast<std::uint32_t>(free_persons.size()); }
    std::uint32_t n_records() const { return static_cast<std::uint32_t>(details.size()); }

    // Per record: drug memory (n_drug_slots triples) and survey history.
    int n_drug_slots = 0;  // 0 when drug memory is off
    std::vector<DrugEffects> drug_memory;
    HistoryLayout history_layout;
    PersonHistoryStore history;

    DrugEffects* memory_of(PersonId id) {
        return drug_memory.data() +
               static_cast<std::size_t>(id) * static_cast<std::size_t>(n_drug_slots);
    }
    std::size_t history_index(PersonId id, int survey) const {
        return static_cast<std::size_t>(id) * static_cast<std::size_t>(history_layout.n_surveys) +
               static_cast<std::size_t>(survey);
    }

    PersonDetails& details_of(const Person& p) { return details[static_cast<std::size_t>(p.id())]; }
    const PersonDetails& details_of(const Person& p) const {
        return details[static_cast<std::size_t>(p.id())];
    }
    PersonDetails& details_of(PersonId id) { return details[static_cast<std::size_t>(id)]; }
    const PersonDetails& details_of(PersonId id) const {
        return details[static_cast<std::size_t>(id)];
    }

    // The person record of a listed id, found through an index of the list
    // that is rebuilt after the list changed (during a pass that moves
    // records, by a search): for tests and for work outside the monthly
    // passes, which go by list position.
    Person& operator[](PersonId id) { return persons[position_of(id)]; }
    const Person& operator[](PersonId id) const { return persons[position_of(id)]; }
    std::size_t position_of(PersonId id) const;
    // The ids in list order.
    std::vector<PersonId> list() const;

    // ---- Worm operations: the only way to a person's worms.

    // The worms of a person as stored: the newest at the back.
    std::span<const FemaleWorm> female_worms(PersonId id) const {
        const WormBlock& b = worms_of(id).females_;
        return {female_arena_.at(b.start), b.count};
    }
    std::span<const MaleWorm> male_worms(PersonId id) const {
        const WormBlock& b = worms_of(id).males_;
        return {male_arena_.at(b.start), b.count};
    }
    std::uint32_t n_female_worms(PersonId id) const { return worms_of(id).females_.count; }
    std::uint32_t n_male_worms(PersonId id) const { return worms_of(id).males_.count; }

    // Adds a worm as the newest of its list; the next census walks the lists
    // no later than its maturity or death. Throws std::bad_alloc when no room
    // can be had; the lists are then unchanged.
    void add_worm(Person& p, const FemaleWorm& worm) {
        PersonWorms& d = worms_of(p);
        female_arena_.make_room(d.females_, d.female_class_, compact_females());
        *female_arena_.at(d.females_.start + d.females_.count++) = worm;
        lower_next_change(p, d.female_next_change_, worm.mature_time, worm.death_time);
    }
    void add_worm(Person& p, const MaleWorm& worm) {
        PersonWorms& d = worms_of(p);
        male_arena_.make_room(d.males_, d.male_class_, compact_males());
        *male_arena_.at(d.males_.start + d.males_.count++) = worm;
        lower_next_change(p, d.male_next_change_, worm.mature_time, worm.death_time);
    }
    template <class Worm>
    void add_worm(PersonId id, const Worm& worm) {
        add_worm((*this)[id], worm);
    }

    // Visits the female (male) worms of a person newest first; edit(worm)
    // may change the worm and returns false to remove it. The survivors keep
    // their order, and the next census walks the lists afresh.
    template <class Edit>
    void edit_female_worms(Person& p, Edit&& edit) {
        PersonWorms& d = worms_of(p);
        d.females_.count = walk_worms(female_arena_.at(d.females_.start), d.females_.count, edit);
        female_arena_.fit(d.females_, d.female_class_, compact_females());
        p.census_next_change_ = d.female_next_change_ = std::numeric_limits<std::int32_t>::min();
    }
    template <class Edit>
    void edit_male_worms(Person& p, Edit&& edit) {
        PersonWorms& d = worms_of(p);
        d.males_.count = walk_worms(male_arena_.at(d.males_.start), d.males_.count, edit);
        male_arena_.fit(d.males_, d.male_class_, compact_males());
        p.census_next_change_ = d.male_next_change_ = std::numeric_limits<std::int32_t>::min();
    }

    // Drops every worm of a person and gives their room back.
    void clear_worms(Person& p) {
        PersonWorms& d = worms_of(p);
        female_arena_.release(d.females_, d.female_class_);
        male_arena_.release(d.males_, d.male_class_);
        p.census_next_change_ = d.female_next_change_ = d.male_next_change_ =
            std::numeric_limits<std::int32_t>::min();
    }

    // The census of the host update at tick `now`: worms dead by `now` are
    // removed, the mature ones counted, and the mature females' rates summed,
    // newest first, when the person is productive (a mature male present, or
    // `mf_without_male`, which must be the same at every census of a run).
    // A list is walked only when something in it can have changed since the
    // last census (the females also when the males' census changes whether
    // they are productive); otherwise its part of that census stands.
    // Afterwards p.mature_worms() and p.mf_output() hold it. Debug builds
    // walk a skipped or partly kept census all the same and stop the program
    // if the two differ. Ticks must not go back between censuses of a person.
    void update_census(Person& p, int now, bool mf_without_male) {
        if (now >= p.census_next_change_) take_census(p, now, mf_without_male);
#ifndef NDEBUG
        else
            check_skipped_census(p, now, mf_without_male);
#endif
    }
    // Whether update_census at `now` will walk the lists.
    static bool census_walks(const Person& p, int now) { return now >= p.census_next_change_; }
    // The last census by worm sex (it reads the worm record).
    WormCensus census(const Person& p) const {
        const std::int32_t females = worms_of(p).census_mature_females_;
        return WormCensus{females, p.census_mature_ - females, p.census_mf_};
    }
    // update_census, then the census by worm sex.
    WormCensus worm_census(Person& p, int now, bool mf_without_male) {
        update_census(p, now, mf_without_male);
        return census(p);
    }
    WormCensus worm_census(PersonId id, int now, bool mf_without_male) {
        return worm_census((*this)[id], now, mf_without_male);
    }

    // Asks the processor to start loading a person's worm record, and
    // once that is in, the back of its worm blocks, where a walk starts.
    // Changes nothing.
    KES_ALWAYS_INLINE void prefetch_worm_record(const Person& p) const {
        KES_PREFETCH(&worms_of(p));
    }
    KES_ALWAYS_INLINE void prefetch_worms(const Person& p) const {
        const PersonWorms& d = worms_of(p);
        if (d.females_.count > 0)
            KES_PREFETCH(female_arena_.at(d.females_.start + d.females_.count - 1));
        if (d.males_.count > 0) KES_PREFETCH(male_arena_.at(d.males_.start + d.males_.count - 1));
    }

    // Bytes held for persons (records, details, free ids, drug memory,
    // history) and for worms (the arenas with their free lists), by the room
    // taken rather than the room used.
    std::size_t person_bytes_held() const;
    std::size_t worm_bytes_held() const;

    // Tells the process-wide tally the room held now (persons and worms);
    // false when all runs of the process then hold more than their memory
    // budget (system/memory_budget.h), which the callers report as exhausted
    // memory.
    bool within_memory_budget() {
        return memory_share_.hold(person_bytes_held() + worm_bytes_held());
    }
    // The same after worms were added, when the persons' room has not grown
    // since it was last told: only a change of the worms' room is told.
    bool worms_within_memory_budget() {
        const std::size_t worms = female_arena_.bytes_held() + male_arena_.bytes_held();
        if (worms == worm_bytes_told_) [[likely]]
            return true;
        worm_bytes_told_ = worms;
        return within_memory_budget();
    }

    // Room for `n` persons in the list and `n` records, taken at once.
    void reserve(std::size_t n);

    // ---- Rebuilding a store as it was saved (state/population_state.cpp),
    // record ids and places kept: the store, set up by new_population, takes
    // `n_records` records, none yet listed or free, their details and side
    // arrays empty (history at its empty markers); then each listed record is
    // appended in list order as a person with its flags and no worms (the
    // caller sets its fields and adds its worms with add_worm), and each free
    // record put on the free pool in the pool's order. The caller gives every
    // id in range exactly once (check_invariants holds afterwards).
    void restore_records(std::size_t n_records);
    Person& restore_listed(PersonId id, std::uint8_t flags);
    void restore_free(PersonId id) { free_persons.push_back(id); }

    // Work of the store's own functions below.
    void release_record(Person& p);
    void forget_positions() const { positions_valid_ = false; }
    void set_moving(bool moving) const {
        moving_ = moving;
        positions_valid_ = false;
    }

private:
    static void lower_next_change(Person& p, std::int32_t& list_next_change,
                                  std::int32_t mature_time, std::int32_t death_time) {
        list_next_change = std::min({list_next_change, mature_time, death_time});
        p.census_next_change_ = std::min(p.census_next_change_, list_next_change);
    }
    void take_census(Person& p, int now, bool mf_without_male);
    template <class Worm>
    void compact_worms(WormArena<Worm>& arena, WormBlock PersonWorms::*block,
                       std::uint8_t PersonWorms::*size_class);
    // What an arena calls to move its blocks in use together.
    struct CompactArena {
        Population* population;
        bool females;
        void operator()() const {
            if (females)
                population->compact_worms(population->female_arena_, &PersonWorms::females_,
                                          &PersonWorms::female_class_);
            else
                population->compact_worms(population->male_arena_, &PersonWorms::males_,
                                          &PersonWorms::male_class_);
        }
    };
    CompactArena compact_females() { return CompactArena{this, true}; }
    CompactArena compact_males() { return CompactArena{this, false}; }
    void check_skipped_census(const Person& p, int now, bool mf_without_male) const;
    friend PersonId new_person(Population& population);
    friend void end_pass(Population& population, PersonCursor cursor);
    void relayout_if_scattered();

    PersonWorms& worms_of(const Person& p) { return worms_[static_cast<std::size_t>(p.id())]; }
    const PersonWorms& worms_of(const Person& p) const {
        return worms_[static_cast<std::size_t>(p.id())];
    }
    PersonWorms& worms_of(PersonId id) { return worms_[static_cast<std::size_t>(id)]; }
    const PersonWorms& worms_of(PersonId id) const { return worms_[static_cast<std::size_t>(id)]; }

    // Per record id, beside `details`: where the worms are.
    GrowingArray<PersonWorms> worms_;
    WormArena<FemaleWorm> female_arena_;
    WormArena<MaleWorm> male_arena_;
    // Position in the list of every listed id, when positions_valid_.
    mutable std::vector<std::uint32_t> positions_;
    mutable bool positions_valid_ = false;
    mutable bool moving_ = false;  // a pass that moves records is under way
    MemoryShare memory_share_;     // this population's part of the process's memory
    std::size_t worm_bytes_told_ = 0;
};

// The blocks in use of one arena, with their owners' starts, moved together.
template <class Worm>
void Population::compact_worms(WormArena<Worm>& arena, WormBlock PersonWorms::*block,
                               std::uint8_t PersonWorms::*size_class) {
    std::vector<std::uint64_t> blocks, scratch;
    try {
        blocks.reserve(persons.size());
        for (std::size_t id = 0; id < worms_.size(); ++id) {
            const PersonWorms& d = worms_[id];
            if (d.*size_class != WormArena<Worm>::kNoBlock)
                blocks.push_back(std::uint64_t{(d.*block).start} << 32 | id);
        }
        scratch.resize(blocks.size());
    } catch (const std::bad_alloc&) {
        return;  // no room to sort the blocks: the arena grows instead
    }
    arena.compact(blocks, scratch, [&](std::uint32_t id) {
        PersonWorms& d = worms_[id];
        return std::pair<WormBlock&, std::uint8_t>(d.*block, d.*size_class);
    });
}

// Sets up an empty population whose records carry `n_drug_slots` drug-memory
// triples (0: none) and the history arrays of `layout`.
void new_population(Population& population, int n_drug_slots, const HistoryLayout& layout);

// Appends a person at the end of the list, reusing the most recently freed
// record when there is one, and returns its id (kNoPerson when memory is
// exhausted); the person is population.persons.back(). Worm lists are empty,
// flags 0 and history entries at their empty markers; every other field is
// left for the creator to set.
PersonId new_person(Population& population);

// A pass over the person list that may remove persons: `read` is the
// position of the current person, `write` where the next kept person goes.
// Removal is in place and keeps the order of the rest.
struct PersonCursor {
    std::size_t read = 0;
    std::size_t write = 0;
};

inline PersonCursor begin_pass(const Population& population) {
    population.set_moving(true);
    return PersonCursor{};
}
// Whether the pass has reached the end of the list.
inline bool at_end(const Population& population, const PersonCursor& cursor) {
    return cursor.read >= population.persons.size();
}
// The current person (not at the end).
inline Person& current_person(Population& population, const PersonCursor& cursor) {
    return population.persons[cursor.read];
}
// Keeps the current person and moves to the next; returns the kept
// person's record at its place in the list. A pass that writes to the
// record last writes there: a write just before the move, which reads the
// whole record, would have to reach the cache before the move could read it.
inline Person& advance(Population& population, PersonCursor& cursor) {
    if (cursor.write != cursor.read)
        population.persons[cursor.write] = population.persons[cursor.read];
    ++cursor.read;
    return population.persons[cursor.write++];
}
// Removes the current person: its worms are dropped, the record goes on top of
// the free pool, and the cursor moves to the next person.
inline void unlink_current_person(Population& population, PersonCursor& cursor) {
    population.release_record(population.persons[cursor.read++]);
}
// Closes a pass: the list keeps the persons that were not removed. Every pass
// that may remove persons ends with it. (The cursor is taken by value: one
// whose address is never taken stays in registers through its pass.)
void end_pass(Population& population, PersonCursor cursor);

// What a pass over the list will read of the persons ahead of it, which
// load_ahead starts loading some persons early: every person's worm record;
// the worms of those whose census at `now` will walk them and, with
// `carriers`, of those with several mature worms (in a pass that acquires
// worms, the heavily exposed gain most of them); with `details`, their
// details. Made by read_ahead, which decides from the list's size whether
// the loads are worth their cost.
struct ReadAhead {
    bool on = false;
    int now = 0;
    bool carriers = false;
    bool details = false;
};

// How far ahead of the current person a pass loads the worms it will walk
// (worm records twice as far, details as far).
constexpr std::size_t kReadAheadPersons = 8;
// The passes load ahead from this many persons on. Below, the worm records
// and blocks are mostly in the caches already, and the tests that choose
// what to load cost more than the loads save (about 25 instructions a
// person-month: 4-10 % of the time of runs of 1,000 to 20,000 persons).
constexpr std::size_t kReadAheadFromPersons = 50000;

inline ReadAhead read_ahead(const Population& population, int now, bool carriers = false,
                            bool details = false) {
    return ReadAhead{population.persons.size() >= kReadAheadFromPersons, now, carriers, details};
}

// Starts loading what the pass will read of the persons ahead of the
// cursor. The worm record goes to whoever it is: at these sizes, telling
// whose census will walk (a branch that often goes the other way) costs more
// than the loads it saves. The worms and details are of a person whose worm
// record is in by then. Changes nothing.
KES_ALWAYS_INLINE void load_ahead(const Population& population, const ReadAhead& ahead,
                                  const PersonCursor& cursor) {
    if (!ahead.on) return;
    const std::size_t n = population.persons.size();
    const std::size_t i = cursor.read;
    if (i + 2 * kReadAheadPersons < n)
        population.prefetch_worm_record(population.persons[i + 2 * kReadAheadPersons]);
    if (i + kReadAheadPersons < n) {
        const Person& q = population.persons[i + kReadAheadPersons];
        if (Population::census_walks(q, ahead.now) || (ahead.carriers && q.mature_worms() >= 4))
            population.prefetch_worms(q);
        if (ahead.details) KES_PREFETCH(&population.details_of(q));
    }
}

// Every record is in exactly one place, the list or the free pool, and free
// records hold no worms. For tests.
bool check_invariants(const Population& population);

}  // namespace kes
