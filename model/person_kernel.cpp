// The persons' month in blocks (model/person_kernel.h). This file is
// compiled once for each target (Highway's foreach_target), each time into
// a namespace of its own; the part after HWY_ONCE, compiled once, says which
// targets the build holds and runs the one a run chose.
//
// A block is kLanes persons, read as kLanes records of sixteen words and
// turned into sixteen vectors of one field each (a transposition), computed
// lane by lane as the scalar code computes one person, and written back the
// same way to the records' places in the list. Its steps:
//  A. this month's infection rates and larval immunity, and which persons
//     draw a first wait (a rate above 0.001);
//  B. the draws, in list order: the drawing persons' states of the stream by
//     jumping it ahead from the block's first, each wait's lower bound tested
//     against the month's end as first_event_before tests it; the first
//     person whose test does not decide it is given to the scalar code
//     (first_event_before, add_month_worms) at its place in the stream, and
//     the draws of the persons after it are jumped again from where it left
//     the stream. The worm censuses that are due are taken in the same list
//     order, between these (the worm store's work stays in its order);
//  C. the host update at the next tick: mf, worm immunity, damage, the
//     person's terms of the month's sums;
//  D. the sums, person by person in list order, and the women's pools.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "model/person_kernel.cpp"
// SSSE3 alone is not worth a build of its own: a processor with it and
// without SSE4 makes its months one by one.
#ifndef HWY_DISABLED_TARGETS
#define HWY_DISABLED_TARGETS HWY_SSSE3
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "model/host_update.h"
#include "model/person_kernel.h"
#include "model/population.h"
#include "model/transmission.h"
#include "numerics/random.h"
#include "numerics/response.h"
#include "numerics/widths.h"
#include "system/compiler.h"
#include "system/cpu_features.h"
#include "system/fatal.h"

#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace kes {
namespace HWY_NAMESPACE {

// The emulated and single-lane fallbacks of Highway are no target of ours:
// without a vector unit the scalar code makes the months.
#if HWY_TARGET != HWY_SCALAR && HWY_TARGET != HWY_EMU128

namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::CappedTag<float, 8>;   // a field of a block's persons
using DU = hn::RebindToUnsigned<DF>;  // the same lanes as words
using DI = hn::RebindToSigned<DF>;    // ... as ticks and counts
using DH = hn::Half<DF>;              // half the lanes, as floats
using DHI = hn::Half<DI>;             // ... as whole numbers
using DD = hn::Rebind<double, DH>;    // half the lanes in double
using DU64 = hn::Repartition<std::uint64_t, DU>;
using VF = hn::Vec<DF>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;
using VD = hn::Vec<DD>;
using MF = hn::Mask<DF>;
using MD = hn::Mask<DD>;

constexpr std::size_t kLanes = hn::MaxLanes(DF());
constexpr std::size_t kHalf = kLanes / 2;
static_assert(kLanes == 4 || kLanes == 8, "blocks of 4 or 8 persons");
static_assert(kPersonWords % kLanes == 0, "a record is whole vectors");

// A field of the block in double: its lower and upper half of the lanes.
struct Wide {
    VD lo, hi;
};
struct WideMask {
    MD lo, hi;
};

HWY_INLINE Wide widen(VF v) {
    const DH dh;
    const DD dd;
    return {hn::PromoteTo(dd, hn::LowerHalf(dh, v)), hn::PromoteTo(dd, hn::UpperHalf(dh, v))};
}
HWY_INLINE Wide widen(VI v) {
    const DHI dh;
    const DD dd;
    return {hn::PromoteTo(dd, hn::LowerHalf(dh, v)), hn::PromoteTo(dd, hn::UpperHalf(dh, v))};
}
// Rounded to float, as to_float rounds.
HWY_INLINE VF narrow(Wide w) {
    const DF df;
    const DH dh;
    return hn::Combine(df, hn::DemoteTo(dh, w.hi), hn::DemoteTo(dh, w.lo));
}
HWY_INLINE Wide constant(double x) {
    const DD dd;
    return {hn::Set(dd, x), hn::Set(dd, x)};
}
HWY_INLINE Wide operator+(Wide a, Wide b) { return {hn::Add(a.lo, b.lo), hn::Add(a.hi, b.hi)}; }
HWY_INLINE Wide operator-(Wide a, Wide b) { return {hn::Sub(a.lo, b.lo), hn::Sub(a.hi, b.hi)}; }
HWY_INLINE Wide operator*(Wide a, Wide b) { return {hn::Mul(a.lo, b.lo), hn::Mul(a.hi, b.hi)}; }
HWY_INLINE Wide operator/(Wide a, Wide b) { return {hn::Div(a.lo, b.lo), hn::Div(a.hi, b.hi)}; }
HWY_INLINE WideMask operator<(Wide a, Wide b) { return {hn::Lt(a.lo, b.lo), hn::Lt(a.hi, b.hi)}; }
HWY_INLINE Wide select(WideMask m, Wide yes, Wide no) {
    return {hn::IfThenElse(m.lo, yes.lo, no.lo), hn::IfThenElse(m.hi, yes.hi, no.hi)};
}

// One IEEE operation on two floats that the scalar code computes in double
// and rounds to float (to_float(wide(a) * b), add_to, scale_by) gives the
// float operation's result, so these are made in float, the block's lanes at
// once: the product of two floats is exact in double, and for a sum double's
// 53 bits are enough that rounding to them and then to float's 24 is rounding
// once to float (double rounding is innocuous when p' >= 2p + 2: Figueroa,
// "When is double rounding innocuous?", SIGNUM Newsletter 30(3), 1995). The
// same holds where one operand is a worm count below 2^24, exact in float.
HWY_INLINE VF times(VF a, VF b) { return hn::Mul(a, b); }
HWY_INLINE VF plus(VF a, VF b) { return hn::Add(a, b); }
// Counts of 2^24 and more, which no float holds exactly, take the double way.
HWY_INLINE VF plus_count(VF x, VI count, bool counts_exact) {
    if (counts_exact) [[likely]]
        return hn::Add(x, hn::ConvertTo(DF(), count));
    return narrow(widen(x) + widen(count));
}

// evaluate_response(curve, x) lane by lane, in the same operations (the
// kinds that have an inline form: see takes_curve).
HWY_INLINE Wide evaluate(const ResponseCurve& curve, Wide x) {
    const Wide a = constant(curve.a);
    const Wide b = constant(curve.b);
    const Wide c = constant(curve.c);
    const Wide zero = constant(0.0);
    const Wide one = constant(1.0);
    Wide value = zero;
    switch (curve.kind) {
    case ResponseCurve::kHyperbolaFromZero:
        value = select(x < constant(0.000001), zero, a * x / (one + b * x));
        break;
    case ResponseCurve::kHyperbola:
        value = a * x / (one + b * x) + c;
        break;
    case ResponseCurve::kConstant:
        value = a;
        break;
    case ResponseCurve::kLine:
        value = a * x + b;
        break;
    case ResponseCurve::kCappedLine:
        value = a * x + b;
        value = select(c < value, c, value);
        break;
    default:
        break;
    }
    return select(value < zero, zero, value);
}

bool takes_curve(const ResponseCurve& curve) { return curve.kind != ResponseCurve::kOther; }

// Float comparisons and choices as the scalar code writes them: a < b is
// false for a NaN, and no minimum or maximum instruction (whose answer for a
// NaN differs from std::min's) is used.
HWY_INLINE MF below(VF a, VF b) { return hn::Lt(a, b); }
HWY_INLINE VF select(MF m, VF yes, VF no) { return hn::IfThenElse(m, yes, no); }

// The 4 x 4 transposition of the words in each 128-bit block of r0..r3.
HWY_INLINE void transpose_blocks(VU& r0, VU& r1, VU& r2, VU& r3) {
    const DU du;
    const DU64 d64;
    const VU t0 = hn::InterleaveLower(du, r0, r1);
    const VU t1 = hn::InterleaveLower(du, r2, r3);
    const VU t2 = hn::InterleaveUpper(du, r0, r1);
    const VU t3 = hn::InterleaveUpper(du, r2, r3);
    r0 = hn::BitCast(du, hn::InterleaveLower(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t1)));
    r1 = hn::BitCast(du, hn::InterleaveUpper(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t1)));
    r2 = hn::BitCast(du, hn::InterleaveLower(d64, hn::BitCast(d64, t2), hn::BitCast(d64, t3)));
    r3 = hn::BitCast(du, hn::InterleaveUpper(d64, hn::BitCast(d64, t2), hn::BitCast(d64, t3)));
}

// Transposes kLanes x kLanes words: row j becomes column j. Its own inverse.
HWY_INLINE void transpose(VU* r) {
    transpose_blocks(r[0], r[1], r[2], r[3]);
    if constexpr (kLanes == 8) {
        const DU du;
        transpose_blocks(r[4], r[5], r[6], r[7]);
        KES_UNROLL(4)
        for (std::size_t k = 0; k < 4; ++k) {
            const VU lower = hn::ConcatLowerLower(du, r[4 + k], r[k]);
            const VU upper = hn::ConcatUpperUpper(du, r[4 + k], r[k]);
            r[k] = lower;
            r[4 + k] = upper;
        }
    }
}

// The records of a block, field by field: field[w] holds word w of each.
struct Fields {
    VU word[kPersonWords];
};

HWY_INLINE void load_records(const Person* records, Fields& f) {
    const DU du;
    const auto* words = reinterpret_cast<const std::uint32_t*>(records);
    KES_UNROLL(4)
    for (std::size_t g = 0; g < kPersonWords; g += kLanes) {
        VU* rows = f.word + g;
        KES_UNROLL(8)
        for (std::size_t j = 0; j < kLanes; ++j)
            rows[j] = hn::Load(du, words + kPersonWords * j + g);
        transpose(rows);
    }
}

// Writes the fields back as records (and leaves `f` as rows).
HWY_INLINE void store_records(Fields& f, Person* records) {
    const DU du;
    auto* words = reinterpret_cast<std::uint32_t*>(records);
    KES_UNROLL(4)
    for (std::size_t g = 0; g < kPersonWords; g += kLanes) {
        VU* rows = f.word + g;
        transpose(rows);
        KES_UNROLL(8)
        for (std::size_t j = 0; j < kLanes; ++j)
            hn::Store(rows[j], du, words + kPersonWords * j + g);
    }
}

HWY_INLINE VF as_float(VU v) { return hn::BitCast(DF(), v); }
HWY_INLINE VI as_int(VU v) { return hn::BitCast(DI(), v); }
HWY_INLINE VU as_words(VF v) { return hn::BitCast(DU(), v); }
HWY_INLINE VU as_words(VI v) { return hn::BitCast(DU(), v); }

// The lanes of a mask as the bits of a number, lane j in bit j.
template <class D>
HWY_INLINE unsigned lane_bits(D d, hn::Mask<D> m) {
    std::uint8_t bits[8] = {};
    hn::StoreMaskBits(d, m, bits);
    return bits[0];
}

// What the pass reads of the model, in lanes, taken once for the pass.
struct BlockPass {
    Model& m;
    Population& pop;
    Random& random;
    const AcquisitionMonth& am;
    HostMonth& next;
    // Exposure by age in ticks, the men's then the women's, and the women's
    // fertility by age in ticks (the year's), below the age limit.
    const float* exposure = nullptr;
    std::size_t women = 0;  // where the women's exposure starts
    const float* fertility = nullptr;
    // The jumps of the stream by 1 .. kLanes draws.
    alignas(32) std::uint32_t jump_multiplier[kLanes] = {};
    alignas(32) std::uint32_t jump_increment[kLanes] = {};
    // A wait of lower bound `lower` passes the month's end at rate r when
    // lower >= end_margin * r (first_wait_passes).
    double end_margin = 0.0;
    float month_end = 0.0f;
};

// A block's state between its steps.
struct Block {
    Fields f;
    VF larval_immunity;  // after this month's acquisition
    VF worm_rate;
    MF draws;                 // lanes with a first wait to draw
    unsigned census_due = 0;  // lanes whose census at next.now walks the lists
    unsigned touched = 0;     // lanes whose census words the scalar code changed
};

// Step A, and whether the block can be made in lanes at all.
HWY_INLINE bool acquisition_rates(const BlockPass& pass, Block& b) {
    const DF df;
    const DI di;
    const AcquisitionMonth& am = pass.am;
    const HostMonth& next = pass.next;
    const VI birth = as_int(b.f.word[kWordBirthTime]);
    const VI age = hn::Sub(hn::Set(di, am.now), birth);
    const VI next_age = hn::Sub(hn::Set(di, next.now), birth);
    const VU flags = b.f.word[kWordIdFlags];
    const DU du;
    // Persons made one by one: not yet born, beyond the tables at the next
    // tick, dead by then, examined this month.
    const auto limit = static_cast<std::int32_t>(next.age_ticks_limit);
    auto odd = hn::Or(hn::Lt(age, hn::Zero(di)), hn::Not(hn::Lt(next_age, hn::Set(di, limit))));
    odd = hn::Or(odd, hn::Not(hn::Lt(hn::Set(di, next.now), as_int(b.f.word[kWordDeathTime]))));
    odd = hn::Or(odd, hn::RebindMask(di, hn::TestBit(flags, hn::Set(du, kExaminedNow))));
    if (!hn::AllFalse(di, odd)) return false;

    const VU female = hn::And(flags, hn::Set(du, kFemale));
    const VI row =
        hn::Add(age, as_int(hn::Mul(female, hn::Set(du, static_cast<std::uint32_t>(pass.women)))));
    const Wide exposure_at_age = widen(hn::GatherIndex(df, pass.exposure, row));
    const Wide exposure = widen(as_float(b.f.word[kWordExposure]));
    VF li = as_float(b.f.word[kWordLarvalImmunity]);
    VF worms;
    if (am.warmup) {
        worms = narrow(constant(am.warmup_infection_rate) * exposure_at_age * exposure);
    } else {
        const VF larvae = narrow(constant(am.inoculation_rate) * exposure_at_age * exposure);
        if (!am.larval_immunity_on) {
            worms = times(larvae, hn::Set(df, static_cast<float>(am.establishment_ratio)));
        } else {
            const VF effect =
                narrow(evaluate(am.larval_immunity,
                                widen(as_float(b.f.word[kWordLarvalImmuneFactor])) * widen(li)));
            const VF established = narrow(widen(larvae) * constant(am.establishment_ratio) *
                                          (constant(1.0) - widen(effect)));
            worms = select(below(hn::Set(df, 0.999f), effect), hn::Zero(df), established);
            const VF decayed = times(li, as_float(b.f.word[kWordLarvalImmunityDecay]));
            li = select(below(hn::Set(df, 1e-6f), li), decayed, li);
            li = plus(li, larvae);
        }
    }
    // A rate beyond bounds stops the run, in its place in the order.
    if (!hn::AllFalse(df, below(hn::Set(df, static_cast<float>(kMaxWormRate)), worms)))
        return false;
    b.larval_immunity = li;
    b.worm_rate = worms;
    b.draws = below(hn::Set(df, 0.001f), worms);
    b.census_due =
        lane_bits(df, hn::RebindMask(df, hn::Not(hn::Lt(hn::Set(di, next.now),
                                                        as_int(b.f.word[kWordCensusNextChange])))));
    return true;
}

// The census of a lane at next.now, when due.
HWY_INLINE void census_of(BlockPass& pass, Block& b, Person* records, unsigned lane) {
    Person& p = records[lane];
#ifdef NDEBUG
    if (!Population::census_walks(p, pass.next.now)) return;
#endif
    pass.pop.update_census(p, pass.next.now, pass.next.mf_without_male);
    b.touched |= 1u << lane;
}

// Censuses of the lanes from `from` up to (not including) `to`.
HWY_INLINE void censuses(BlockPass& pass, Block& b, Person* records, unsigned from, unsigned to) {
#ifdef NDEBUG
    unsigned due = b.census_due & ((1u << to) - 1u) & ~((1u << from) - 1u);
    while (due != 0) {
        const auto lane = static_cast<unsigned>(hwy::Num0BitsBelowLS1Bit_Nonzero32(due));
        census_of(pass, b, records, lane);
        due &= due - 1u;
    }
#else
    // Debug builds see every census, due or kept, checked (update_census).
    for (unsigned lane = from; lane < to; ++lane) census_of(pass, b, records, lane);
#endif
}

// For each set of lanes (lane j in bit j), those lanes in order, the rest
// filled with lane 0, and how many they are. (A table of the program's
// rather than Highway's compression, which builds its table at each call.)
struct Lanes {
    alignas(32) std::uint32_t lane[kLanes];
    unsigned count;
};
constexpr auto kDrawingLanes = [] {
    std::array<Lanes, 1u << kLanes> table{};
    for (unsigned bits = 0; bits < (1u << kLanes); ++bits) {
        Lanes& t = table[bits];
        t.count = 0;
        for (unsigned j = 0; j < kLanes; ++j) t.lane[j] = 0;
        for (unsigned j = 0; j < kLanes; ++j)
            if ((bits >> j & 1u) != 0) t.lane[t.count++] = j;
    }
    return table;
}();

// Step B: the block's first waits, its persons' new worms and its censuses,
// in list order.
HWY_INLINE void draws_and_censuses(BlockPass& pass, Block& b, Person* records) {
    const DF df;
    const DU du;
    const DD dd;
    // The drawing persons side by side, the others left out: their lanes and
    // rates.
    const unsigned draws = lane_bits(df, b.draws);
    const unsigned count = kDrawingLanes[draws].count;
    alignas(32) float rate[kLanes * 2] = {};
    alignas(32) std::uint32_t lane_of[kLanes * 2] = {};
    const VU lanes = hn::Load(du, kDrawingLanes[draws].lane);
    hn::Store(lanes, du, lane_of);
    hn::Store(hn::TableLookupLanes(b.worm_rate, hn::IndicesFromVec(df, lanes)), df, rate);
    const VU multiplier = hn::Load(du, pass.jump_multiplier);
    const VU increment = hn::Load(du, pass.jump_increment);
    unsigned done = 0;       // drawing persons whose first wait is settled
    unsigned next_lane = 0;  // the first lane whose census is not yet taken
    while (done < count) {
        // The states after 1, 2, ... draws from here, for the drawing persons
        // from `done` on, and their raw draws.
        const VU state = hn::Add(hn::Mul(multiplier, hn::Set(du, pass.random.state)), increment);
        const VI raw = as_int(hn::And(hn::ShiftRight<16>(state), hn::Set(du, 0x7FFFu)));
        // The wait's lower bound against the month's end (first_wait_passes).
        const Wide r = widen(raw);
        const Wide v = constant(1.0) - r * constant(1.0 / 32768.0);
        const Wide lower = v + constant(0.5) * v * v;
        const VF rates = hn::LoadU(df, rate + done);
        const Wide margin = constant(pass.end_margin) * widen(rates);
        const WideMask short_wait = lower < margin;  // not lower >= margin
        const MF zero_draw = hn::RebindMask(df, hn::Eq(raw, hn::Zero(DI())));
        unsigned settled = count - done;
        // A person the test does not settle, or whose raw draw is 0 (which
        // uniform01 skips), goes to the scalar code.
        const unsigned open = (lane_bits(df, zero_draw) | lane_bits(dd, short_wait.lo) |
                               lane_bits(dd, short_wait.hi) << kHalf) &
                              ((1u << settled) - 1u);
        if (open != 0) settled = static_cast<unsigned>(hwy::Num0BitsBelowLS1Bit_Nonzero32(open));
        const unsigned stop = done + settled;  // the person the scalar code takes, if any
        censuses(pass, b, records, next_lane, stop < count ? lane_of[stop] : kLanes);
        if (settled > 0)
            pass.random.state = pass.jump_multiplier[settled - 1] * pass.random.state +
                                pass.jump_increment[settled - 1];
        if (stop == count) return;
        const unsigned lane = lane_of[stop];
        Person& p = records[lane];
        float t = 0.0f;
        if (first_event_before(pass.random, rate[stop], t, pass.month_end))
            pass.random = add_month_worms(pass.m, pass.random, pass.am, p, t, rate[stop]);
        census_of(pass, b, records, lane);
        b.touched |= 1u << lane;
        next_lane = lane + 1;
        done = stop + 1;
    }
    censuses(pass, b, records, next_lane, kLanes);
}

// What step D adds of a block, lane by lane: the exposure weights, the
// infectivity terms of the infective, the fertility of the women; and, for
// the pools, where the block's records now are and their ages.
struct BlockTerms {
    alignas(32) float weight[kLanes];
    alignas(32) float births[kLanes];
    alignas(32) double term[kLanes];
    alignas(32) std::int32_t age[kLanes];
    unsigned women = 0;
    const Person* records = nullptr;
};

// Step C for a block made in lanes: its records go to `to`, its terms of
// the sums to `t`.
HWY_INLINE void host_update(const BlockPass& pass, Block& b, const Person* from, Person* to,
                            BlockTerms& t) {
    const DF df;
    const DI di;
    const DU du;
    const DD dd;
    const HostMonth& next = pass.next;
    Fields& f = b.f;
    if (b.touched != 0) {
        // The census words of the lanes whose census the scalar code took.
        alignas(32) std::uint32_t words[3][kLanes];
        for (unsigned w = 0; w < 3; ++w) hn::Store(f.word[kWordCensusNextChange + w], du, words[w]);
        for (unsigned bits = b.touched; bits != 0; bits &= bits - 1u) {
            const auto lane = static_cast<unsigned>(hwy::Num0BitsBelowLS1Bit_Nonzero32(bits));
            const auto* record = reinterpret_cast<const std::uint32_t*>(from + lane);
            for (unsigned w = 0; w < 3; ++w) words[w][lane] = record[kWordCensusNextChange + w];
        }
        for (unsigned w = 0; w < 3; ++w) f.word[kWordCensusNextChange + w] = hn::Load(du, words[w]);
    }

    const VI birth = as_int(f.word[kWordBirthTime]);
    const VI age = hn::Sub(hn::Set(di, next.now), birth);
    const VU female = hn::And(f.word[kWordIdFlags], hn::Set(du, kFemale));
    const MF woman = hn::RebindMask(df, hn::Eq(female, hn::Set(du, kFemale)));

    // Decay of the density before this month's production.
    const VF density = as_float(f.word[kWordMfDensity]);
    VF mf = select(below(hn::Set(df, 0.001f), density),
                   times(density, hn::Set(df, static_cast<float>(next.mf_survival))), hn::Zero(df));
    const VI row =
        hn::Add(age, as_int(hn::Mul(female, hn::Set(du, static_cast<std::uint32_t>(pass.women)))));
    const VF exposure_weight =
        times(hn::GatherIndex(df, pass.exposure, row), as_float(f.word[kWordExposure]));

    const VI mature = as_int(f.word[kWordCensusMature]);
    const VF mf_output = as_float(f.word[kWordCensusMf]);
    VF wi = as_float(f.word[kWordWormImmunity]);
    VF ld = as_float(f.word[kWordLymphoedemaDamage]);
    VF hd = as_float(f.word[kWordHydroceleDamage]);
    const bool counts_exact = hn::AllTrue(di, hn::Lt(mature, hn::Set(di, 1 << 24)));
    if (!next.worm_immunity_on) {
        mf = hn::Add(mf, mf_output);
        hd = select(woman, hd, plus_count(hd, mature, counts_exact));
    } else {
        const VF effect = narrow(evaluate(
            next.worm_immunity, widen(as_float(f.word[kWordWormImmuneFactor])) * widen(wi)));
        const VF capped = select(below(hn::Set(df, 1.0f), effect), hn::Set(df, 1.0f), effect);
        const VF decayed = select(below(hn::Set(df, 1e-6f), wi),
                                  times(wi, as_float(f.word[kWordWormImmunityDecay])), wi);
        const VF mf_with = narrow(widen(mf) + (constant(1.0) - widen(capped)) * widen(mf_output));
        const VF wi_with = plus_count(decayed, mature, counts_exact);
        const VF ld_with = narrow(widen(ld) + widen(mature) * widen(capped));
        const VF hd_with = select(woman, hd, plus_count(hd, mature, counts_exact));
        // Without mature worms and production (and the effect read by
        // nobody): only the decay.
        MF worm_free = hn::FirstN(df, 0);
        if (next.effect_unread)
            worm_free = hn::And(hn::RebindMask(df, hn::Eq(mature, hn::Zero(di))),
                                hn::Eq(mf_output, hn::Zero(df)));
        mf = select(worm_free, mf, mf_with);
        wi = select(worm_free, decayed, wi_with);
        ld = select(worm_free, ld, ld_with);
        hd = select(worm_free, hd, hd_with);
    }
    const Wide uptake = widen(exposure_weight) * evaluate(next.vector_uptake, widen(mf));

    f.word[kWordMfDensity] = as_words(mf);
    f.word[kWordWormImmunity] = as_words(wi);
    f.word[kWordLarvalImmunity] = as_words(b.larval_immunity);
    f.word[kWordLymphoedemaDamage] = as_words(ld);
    f.word[kWordHydroceleDamage] = as_words(hd);
    store_records(f, to);

    // The terms of the persons who add none are +0, which leaves a sum's
    // bits as they are: the sums start at +0, and an addition gives -0 only
    // from two -0s, so no sum is ever -0. (A choice a person would be a
    // branch the processor guesses wrong as often as not.)
    const WideMask infective = constant(static_cast<double>(0.001f)) < widen(mf);
    const Wide term = select(infective, uptake, constant(0.0));
    hn::Store(exposure_weight, df, t.weight);
    hn::Store(hn::IfThenElseZero(woman, hn::GatherIndex(df, pass.fertility, age)), df, t.births);
    hn::Store(term.lo, dd, t.term);
    hn::Store(term.hi, dd, t.term + kHalf);
    hn::Store(age, di, t.age);
    t.women = lane_bits(df, woman);
    t.records = to;
}

// The month's sums as the pass makes them, person by person in list order.
struct Sums {
    float exposure = 0.0f;
    float infectivity = 0.0f;
    float birth_rate = 0.0f;
};

// Step D: a block's terms added to the sums, and its women's immunities to
// the pools.
HWY_INLINE void add_terms(BlockPass& pass, const BlockTerms& t, Sums& sums) {
    float exposure = sums.exposure;
    float infectivity = sums.infectivity;
    float birth_rate = sums.birth_rate;
    KES_UNROLL(8)
    for (std::size_t j = 0; j < kLanes; ++j) {
        exposure += t.weight[j];
        infectivity = to_float(wide(infectivity) + t.term[j]);
        birth_rate += t.births[j];
    }
    sums = Sums{exposure, infectivity, birth_rate};
    if (pass.next.pools)
        for (unsigned bits = t.women; bits != 0; bits &= bits - 1u) {
            const auto lane = static_cast<unsigned>(hwy::Num0BitsBelowLS1Bit_Nonzero32(bits));
            add_to_pools(pass.m, t.records[lane], t.age[lane] / kTicksPerYear);
        }
}

// load_ahead for the block at the cursor's persons, all at once: the worm
// records of the persons 2 * kReadAheadPersons on, then the worms of those
// kReadAheadPersons on whose census will walk them or who carry several
// mature worms. Which ones is found for the block without a branch a person
// (a test that goes either way at random), and only those are visited.
// Near the list's end, person by person as load_ahead does.
HWY_INLINE void load_block_ahead(const Population& pop, const ReadAhead& ahead,
                                 const PersonCursor& cursor) {
    const std::size_t n = pop.persons.size();
    if (cursor.read + 2 * kReadAheadPersons + kLanes > n) [[unlikely]] {
        for (std::size_t j = 0; j < kLanes; ++j)
            load_ahead(pop, ahead, PersonCursor{cursor.read + j, cursor.write + j});
        return;
    }
    const Person* far = &pop.persons[cursor.read + 2 * kReadAheadPersons];
    KES_UNROLL(8)
    for (std::size_t j = 0; j < kLanes; ++j) pop.prefetch_worm_record(far[j]);
    const Person* near = &pop.persons[cursor.read + kReadAheadPersons];
    unsigned walks = 0;
    KES_UNROLL(8)
    for (std::size_t j = 0; j < kLanes; ++j) {
        const bool walk = Population::census_walks(near[j], ahead.now) |
                          (ahead.carriers & (near[j].mature_worms() >= 4));
        walks |= static_cast<unsigned>(walk) << j;
    }
    for (; walks != 0; walks &= walks - 1u)
        pop.prefetch_worms(near[hwy::Num0BitsBelowLS1Bit_Nonzero32(walks)]);
}

void FusedBlocks(Model& m, Random& random, const AcquisitionMonth& am, HostMonth& next,
                 PersonCursor& cursor, const ReadAhead& ahead) {
    if (!am.warmup && am.larval_immunity_on && !takes_curve(am.larval_immunity)) return;
    if (next.worm_immunity_on && !takes_curve(next.worm_immunity)) return;
    if (!takes_curve(next.vector_uptake)) return;
    const std::size_t ages = next.age_ticks_limit;
    if (ages == 0 || ages > (std::size_t{1} << 30) || m.fertility_by_tick.size() != ages ||
        m.exposure_by_sex_and_tick.size() != 2 * ages)
        return;

    Population& pop = m.population;
    BlockPass pass{m, pop, random, am, next};
    pass.exposure = m.exposure_by_sex_and_tick.data();
    pass.women = ages;
    pass.fertility = m.fertility_by_tick.data();
    for (unsigned k = 0; k < kLanes; ++k) {
        const RandomJump jump = random_jump(k + 1);
        pass.jump_multiplier[k] = jump.multiplier;
        pass.jump_increment[k] = jump.increment;
    }
    pass.month_end = to_float(kOneMonthInYears);
    pass.end_margin = static_cast<double>(pass.month_end) * (1.0 + 0x1p-40);

    // The sums run in `sums`. A block's terms are added while the next
    // block is made, so that their chain of additions, which cannot be
    // shortened, overlaps other work; all are added before a person is made
    // by the scalar code, which adds its own.
    Sums sums{next.exposure_sum, next.infectivity, next.birth_rate};
    BlockTerms terms[2];
    std::size_t made = 0;  // blocks made in lanes; the last one's terms wait
    auto add_waiting = [&] {
        if (made > 0) add_terms(pass, terms[(made - 1) & 1], sums);
    };
    Block b;
    const std::size_t n = pop.persons.size();
    while (cursor.read + kLanes <= n) {
        if (ahead.on) load_block_ahead(pop, ahead, cursor);
        Person* records = &pop.persons[cursor.read];
        load_records(records, b.f);
        if (!acquisition_rates(pass, b)) {
            add_waiting();
            made = 0;
            next.exposure_sum = sums.exposure;
            next.infectivity = sums.infectivity;
            next.birth_rate = sums.birth_rate;
            for (std::size_t j = 0; j < kLanes; ++j)
                acquisition_and_host_update_of(m, random, am, next, cursor);
            sums = Sums{next.exposure_sum, next.infectivity, next.birth_rate};
            continue;
        }
        add_waiting();
        b.touched = 0;
        draws_and_censuses(pass, b, records);
        host_update(pass, b, records, &pop.persons[cursor.write], terms[made & 1]);
        ++made;
        cursor.read += kLanes;
        cursor.write += kLanes;
    }
    add_waiting();
    next.exposure_sum = sums.exposure;
    next.infectivity = sums.infectivity;
    next.birth_rate = sums.birth_rate;
}

#endif  // a vector target

}  // namespace HWY_NAMESPACE
}  // namespace kes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kes {
namespace {

using Blocks = void (*)(Model&, Random&, const AcquisitionMonth&, HostMonth&, PersonCursor&,
                        const ReadAhead&);

// The target's pass in blocks; null for scalar and for a target this build lacks.
Blocks blocks_of(SimdTarget target) {
    switch (target) {
#if HWY_TARGETS & HWY_SSE4
    case SimdTarget::sse4:
        return &N_SSE4::FusedBlocks;
#endif
#if HWY_TARGETS & HWY_AVX2
    case SimdTarget::avx2:
        return &N_AVX2::FusedBlocks;
#endif
#if HWY_TARGETS & HWY_AVX3
    case SimdTarget::avx3:
        return &N_AVX3::FusedBlocks;
#endif
    default:
        return nullptr;
    }
}

constexpr SimdTarget kAllTargets[] = {SimdTarget::scalar, SimdTarget::sse4, SimdTarget::avx2,
                                      SimdTarget::avx3};

}  // namespace

const char* simd_target_name(SimdTarget target) {
    switch (target) {
    case SimdTarget::scalar:
        return "scalar";
    case SimdTarget::sse4:
        return "sse4";
    case SimdTarget::avx2:
        return "avx2";
    case SimdTarget::avx3:
        return "avx3";
    }
    return "?";
}

std::vector<SimdTarget> compiled_simd_targets() {
    std::vector<SimdTarget> targets;
    for (const SimdTarget t : kAllTargets)
        if (t == SimdTarget::scalar || blocks_of(t) != nullptr) targets.push_back(t);
    return targets;
}

bool simd_target_runs(SimdTarget target) {
    // What Highway's build of each target was allowed to use.
    const CpuFeatures& cpu = cpu_features();
    switch (target) {
    case SimdTarget::scalar:
        return true;
    case SimdTarget::sse4:
        return cpu.sse4;
    case SimdTarget::avx2:
        return cpu.avx2;
    case SimdTarget::avx3:
        return cpu.avx3;
    }
    return false;
}

std::vector<SimdTarget> runnable_simd_targets() {
    std::vector<SimdTarget> targets;
    for (const SimdTarget t : compiled_simd_targets())
        if (simd_target_runs(t)) targets.push_back(t);
    return targets;
}

SimdTarget default_simd_target() {
    // SSE4's blocks of four, whose gathers are made element by element, are
    // no faster than one person at a time (measured: 0.98 of its speed), so
    // a processor without AVX2 makes its months one by one unless told.
    const std::vector<SimdTarget> runnable = runnable_simd_targets();
    const SimdTarget widest = runnable.back();
    return widest == SimdTarget::sse4 ? SimdTarget::scalar : widest;
}

SimdTarget simd_target_from_environment() {
    const char* wanted = std::getenv("KES_SIMD_TARGET");
    const std::vector<SimdTarget> runnable = runnable_simd_targets();
    if (wanted == nullptr || *wanted == '\0') return default_simd_target();
    auto list = [](const std::vector<SimdTarget>& targets) {
        std::string text;
        for (const SimdTarget t : targets)
            text += std::string(text.empty() ? "" : ", ") + simd_target_name(t);
        return text;
    };
    for (const SimdTarget t : kAllTargets) {
        if (std::string(wanted) != simd_target_name(t)) continue;
        if (simd_target_runs(t) && (t == SimdTarget::scalar || blocks_of(t) != nullptr)) return t;
        throw Fatal(std::string("KES_SIMD_TARGET=") + wanted + ": " +
                    (blocks_of(t) == nullptr ? "this build has no such target"
                                             : "this processor cannot run it") +
                    "; it runs " + list(runnable) + "\n");
    }
    throw Fatal(std::string("KES_SIMD_TARGET=") + wanted + " is no target: say one of " +
                list(compiled_simd_targets()) + " (this processor runs " + list(runnable) +
                "), or leave it unset for the widest\n");
}

void acquisition_and_next_host_update_in_blocks(SimdTarget target, Model& model, Random& random,
                                                const AcquisitionMonth& am, HostMonth& next,
                                                PersonCursor& cursor, const ReadAhead& ahead) {
    if (const Blocks blocks = blocks_of(target)) blocks(model, random, am, next, cursor, ahead);
}

}  // namespace kes
#endif  // HWY_ONCE
