/*
 * Turns the population store into a run of values for a state file and rebuilds a store from them.
 * Writer and reader go through the same stages in the same order: listed persons with their worms,
 * free records, drug memory, history. Nothing in the stream labels a stage, so a change to one
 * side must be matched on the other. The reader refills a store already laid out for the present
 * run, so drug memory is moved between slots by drug number and history is cut or extended to this
 * run's surveys. The store's own invariants are checked last, once everything is in place.
 */
#include "state/population_state.h"

#include <algorithm>

namespace kes {
namespace {

// The fields of each record type, once for both directions: IO is a
// StateWriter (the record const) or a StateReader. A field added to a record
// must be added here: the sizes below stop the build until it is.
template <class IO, class P>
void person_fields(IO& io, P& p) {
    // The order of these calls is the order of the values in the file. Swapping two of them still
    // passes the size check below, but states saved earlier would then load with the two values
    // exchanged.
    io(p.birth_time);
    io(p.death_time);
    io(p.exposure);
    io(p.mf_density);
    io(p.worm_immunity);
    io(p.worm_immunity_decay);
    io(p.worm_immune_factor);
    io(p.larval_immunity);
    io(p.larval_immunity_decay);
    io(p.larval_immune_factor);
    io(p.lymphoedema_damage);
    io(p.hydrocele_damage);
}
// Twelve fields, the record id with the flags, and the census of the worms,
// which the store takes afresh after a restore.
static_assert(sizeof(Person) == 12 * 4 + 4 + 12, "a field of Person is not saved");

template <class IO, class D>
void details_fields(IO& io, D& d) {
    io(d.compliance);
    io(d.lymphoedema_threshold);
    io(d.hydrocele_threshold);
}
// Three fields; where the worms are, with their census, is rebuilt as they
// are added.
static_assert(sizeof(PersonDetails) == 3 * 4, "a field of PersonDetails is not saved");

template <class IO, class W>
void female_fields(IO& io, W& w) {
    io(w.mature_time);
    io(w.death_time);
    io(w.mf_rate);
    io(w.sterile_until);
}
static_assert(sizeof(FemaleWorm) == 16, "a field of FemaleWorm is not saved");

template <class IO, class W>
void male_fields(IO& io, W& w) {
    io(w.mature_time);
    io(w.death_time);
}
static_assert(sizeof(MaleWorm) == 8, "a field of MaleWorm is not saved");

template <class IO, class E>
void effects_fields(IO& io, E& e) {
    io(e.kill_fraction);
    io(e.mf_kill_fraction);
    io(e.fecundity_reduction);
}
static_assert(sizeof(DrugEffects) == 12, "a field of DrugEffects is not saved");

constexpr std::size_t kPersonBytes = 12 * 4;
constexpr std::size_t kDetailsBytes = 3 * 4;
constexpr std::size_t kFemaleBytes = 12;
constexpr std::size_t kMaleBytes = 8;
constexpr std::size_t kEffectsBytes = 12;
constexpr std::size_t kMaxWorms = std::size_t{1} << 31;

// The count goes first so that the reader can size its list. A block stored as a, b, c is written
// as 3, c, b, a; the reader adds from the back of what it read, a then b then c, and so ends with
// the same block.
template <class Worm, class Fields>
void write_worms(StateWriter& w, std::span<const Worm> worms, Fields fields) {
    w.u32(static_cast<std::uint32_t>(worms.size()));
    // In list order: newest first, which is the back of the stored block.
    for (std::size_t i = worms.size(); i-- > 0;) fields(w, worms[i]);
}

// Every history array with its switch and empty marker, in one order.
template <class Store, class IO>
void for_each_history_array(Store& store, const HistoryLayout& h, IO&& io) {
    // This order is also the file's order. The age array depends on the main switch alone, the
    // others on that switch and their own, so with h.on false no array is visited as present.
    io(store.age, h.on, -1.0f);
    io(store.mfd, h.on && h.mfd, std::int32_t{-1});
    io(store.chr, h.on && h.chr, std::int8_t{-1});
    io(store.rw, h.on && h.rw, -1.0f);
    io(store.rl, h.on && h.rl, -1.0f);
    io(store.fw, h.on && h.fw, std::int32_t{-1});
    io(store.mw, h.on && h.mw, std::int32_t{-1});
}

}  // namespace

// Inverts the table from drug to slot, where slots count from 1. With two slots and drug_slot {0,
// 2, 1}, drug 1 has no slot, drug 2 has slot 2 and drug 3 has slot 1, which gives {3, 2}. A slot
// that no drug points to stays 0.
std::vector<int> slot_drugs(const Population& population, const DrugTable& drugs) {
    std::vector<int> drug_of(static_cast<std::size_t>(population.n_drug_slots), 0);
    for (std::size_t d = 0; d < drugs.drug_slot.size(); ++d) {
        const int slot = drugs.drug_slot[d];
        if (slot >= 1 && slot <= population.n_drug_slots)
            drug_of[static_cast<std::size_t>(slot - 1)] = static_cast<int>(d) + 1;
    }
    return drug_of;
}

// The slot count comes from the store but the drugs from `drug_of`, so the two must have the same
// length, as they do when `drug_of` comes from slot_drugs for this store.
void write_population(StateWriter& w, const Population& pop, const std::vector<int>& drug_of) {
    w.u32(pop.n_records());
    w.u32(pop.n_persons());
    for (const Person& p : pop.persons) {
        const PersonId id = p.id();
        w.i32(id);
        w.u8(p.flags());
        person_fields(w, p);
        details_fields(w, pop.details_of(id));
        write_worms(w, pop.female_worms(id), female_fields<StateWriter, const FemaleWorm>);
        write_worms(w, pop.male_worms(id), male_fields<StateWriter, const MaleWorm>);
    }
    w.u32(pop.n_free_persons());
    for (const PersonId id : pop.free_persons) {
        w.i32(id);
        details_fields(w, pop.details_of(id));
    }

    w.u32(static_cast<std::uint32_t>(pop.n_drug_slots));
    for (const int drug : drug_of) w.i32(drug);
    // Written in the order of the array itself, by record id and then slot, not in the order of
    // the persons' list.
    for (const DrugEffects& e : pop.drug_memory) effects_fields(w, e);

    const HistoryLayout& h = pop.history_layout;
    w.boolean(h.on);
    w.i32(h.n_surveys);
    for (const bool on : {h.mfd, h.chr, h.rw, h.rl, h.fw, h.mw}) w.boolean(on);
    for_each_history_array(pop.history, h, [&](const auto& values, bool on, auto) {
        if (on) write_values(w, values);
    });
}

// The store is changed as the values are read, so after a StateDamage it is left partly filled and
// must not be used.
void read_population(StateReader& r, Population& pop, const std::vector<int>& here) {
    // A free record, with its id and details, takes the fewest bytes a record can: 4 + 12 = 16.
    const std::size_t n_records = r.count(4 + kDetailsBytes, kMaxPersonRecords, "person records");
    pop.restore_records(n_records);
    std::vector<bool> seen(n_records, false);
    // Listed persons and free records both take their ids here, so an id in both groups is caught
    // too. As the two counts must also add up to n_records, each id from 0 up is then used exactly
    // once.
    const auto take_id = [&]() {
        const std::int32_t id = r.i32();
        if (id < 0 || static_cast<std::size_t>(id) >= n_records)
            r.damaged("the record id " + std::to_string(id) + " is outside 0 to " +
                      std::to_string(static_cast<long long>(n_records) - 1));
        if (seen[static_cast<std::size_t>(id)])
            r.damaged("the record " + std::to_string(id) + " is there twice");
        seen[static_cast<std::size_t>(id)] = true;
        return id;
    };

    // The least a person takes is 73 bytes: id 4, flags 1, fields 48, details 12, and two worm
    // counts of 4 for someone without worms.
    const std::size_t n_listed =
        r.count(4 + 1 + kPersonBytes + kDetailsBytes + 8, n_records, "persons in the list");
    std::vector<FemaleWorm> females;
    std::vector<MaleWorm> males;
    for (std::size_t i = 0; i < n_listed; ++i) {
        // Read in a statement of its own because C++ does not fix the order in which arguments are
        // evaluated, and the id comes before the flags in the file.
        const PersonId id = take_id();
        Person& p = pop.restore_listed(id, r.u8());
        person_fields(r, p);
        details_fields(r, pop.details_of(id));
        females.resize(r.count(kFemaleBytes, kMaxWorms, "female worms"));
        for (FemaleWorm& worm : females) female_fields(r, worm);
        males.resize(r.count(kMaleBytes, kMaxWorms, "male worms"));
        for (MaleWorm& worm : males) male_fields(r, worm);
        // Added oldest first, so that the newest is first in the list again.
        for (std::size_t k = females.size(); k-- > 0;) pop.add_worm(p, females[k]);
        for (std::size_t k = males.size(); k-- > 0;) pop.add_worm(p, males[k]);
    }
    const std::size_t n_free = r.count(4 + kDetailsBytes, n_records, "free records");
    if (n_listed + n_free != n_records)
        r.damaged(std::to_string(n_listed) + " persons and " + std::to_string(n_free) +
                  " free records make no store of " + std::to_string(n_records) + " records");
    for (std::size_t i = 0; i < n_free; ++i) {
        const PersonId id = take_id();
        pop.restore_free(id);
        details_fields(r, pop.details_of(id));
    }

    // Drug memory, drug by drug, into this run's slots.
    const std::size_t n_saved_slots = r.count(4, 1 << 20, "drug-memory slots");
    std::vector<int> saved_drug(n_saved_slots);
    for (int& drug : saved_drug) drug = r.i32();
    // Dividing the bytes left avoids a product that could overflow. With 2 slots a record needs 24
    // bytes, so 240 bytes left allow 10 records. The test for zero slots guards the division.
    if (n_saved_slots > 0 && n_records > r.remaining() / (n_saved_slots * kEffectsBytes))
        r.damaged("the drug memory of " + std::to_string(n_records) + " records runs past its end");
    const auto n_here = static_cast<std::size_t>(pop.n_drug_slots);
    std::vector<std::size_t> to_slot(n_saved_slots, n_here);  // n_here: no slot here
    // With saved drugs {3, 2} and this run's {2, 5, 3}, to_slot becomes {2, 0}. Drug 0 marks a
    // slot without a drug and is never matched, or it would pair with any unused slot here.
    for (std::size_t s = 0; s < n_saved_slots; ++s) {
        const auto at = std::find(here.begin(), here.end(), saved_drug[s]);
        if (saved_drug[s] != 0 && at != here.end())
            to_slot[s] = static_cast<std::size_t>(at - here.begin());
    }
    // Slots whose drug is absent from the saved state keep this entry.
    std::fill(pop.drug_memory.begin(), pop.drug_memory.end(), DrugEffects{-1.0f, 0.0f, 0.0f});
    DrugEffects effects;
    for (std::size_t id = 0; id < n_records; ++id) {
        for (std::size_t s = 0; s < n_saved_slots; ++s) {
            // Read even when the drug has no slot here, since skipping it would shift every later
            // value.
            effects_fields(r, effects);
            if (to_slot[s] < n_here) pop.drug_memory[id * n_here + to_slot[s]] = effects;
        }
    }

    // History, survey by survey, into this run's arrays.
    HistoryLayout saved;
    saved.on = r.boolean();
    saved.n_surveys = r.i32();
    if (saved.n_surveys < 0)
        r.damaged("the history holds " + std::to_string(saved.n_surveys) + " surveys");
    for (bool* on : {&saved.mfd, &saved.chr, &saved.rw, &saved.rl, &saved.fw, &saved.mw})
        *on = r.boolean();
    const HistoryLayout& h = pop.history_layout;
    const auto n_from = static_cast<std::size_t>(saved.n_surveys);
    const auto n_to = static_cast<std::size_t>(h.on ? h.n_surveys : 0);
    // With 3 saved surveys and 5 here, the first 3 are filled and the last 2 left as they were;
    // with 5 saved and 3 here, the last 2 are read and dropped.
    const std::size_t kept = std::min(n_from, n_to);
    // The saved arrays in their order, each put into this run's array of the
    // same place in the order, when it has one.
    std::vector<bool> here_on;
    for_each_history_array(pop.history, h,
                           [&](const auto&, bool on, auto) { here_on.push_back(on); });
    std::size_t k = 0;
    for_each_history_array(pop.history, saved, [&](auto& values, bool on, auto) {
        // The index moves on before the early return, so that it stays in step with the arrays
        // even when the saved run lacked one.
        const bool to = here_on[k++];
        if (!on) return;
        using T = typename std::remove_reference_t<decltype(values)>::value_type;
        const std::size_t n = r.count(sizeof(T), n_records * n_from, "history entries");
        if (n != n_records * n_from)
            r.damaged("a history array holds " + std::to_string(n) +
                      " entries, not one per record and survey");
        T v{};
        for (std::size_t id = 0; id < n_records; ++id) {
            for (std::size_t s = 0; s < n_from; ++s) {
                r(v);
                // Rows are n_from long in the file but n_to long here, so the target index uses
                // n_to.
                if (to && s < kept) values[id * n_to + s] = v;
            }
        }
    });
    if (!check_invariants(pop)) r.damaged("the store's records are not each in one place");
}

}  // namespace kes
