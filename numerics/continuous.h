#pragma once
// Continuous distributions of individual quantities: a type, its parameters,
// an offset and inclusive truncation bounds; type 10 is an empirical table.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "numerics/random.h"

namespace kes {

// The constants of Cheng's rejection method for a gamma shape of 1 or more,
// which depend on the shape alone (see gamma_variate).
struct ChengConstants {
    double shape = std::numeric_limits<double>::quiet_NaN();  // NaN: none
    double a = 0.0;                                           // 1 / sqrt(2 shape - 1)
    double b = 0.0;                                           // shape - ln 4
    double c = 0.0;                                           // shape + 1 / a
};
ChengConstants cheng_constants(double shape);

// The Weibull variates of one record, by raw uniform draw: the variate of
// raw draw r (1 .. 32767) as a float, computed with std::pow the first time
// that draw comes, and the parameters it was computed with. The memo begins
// only once the record has been drawn from kDrawsBeforeMemo times: a run that
// draws fewer, which would compute most entries once and read few again,
// neither fills nor clears its 128 KiB.
struct WeibullMemo {
    static constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;  // bits of no variate yet
    static constexpr std::uint32_t kDrawsBeforeMemo = 32768;
    float power = 0.0f;
    float scale = 0.0f;
    std::uint32_t draws_before_memo = 0;  // 0: no memo is to begin
    std::vector<std::uint32_t> bits;      // empty: no memo
};

struct ContinuousDistribution {
    float offset = 0.0f;
    float lower = 0.0f;
    float upper = 0.0f;
    int type = 0;
    float mean = 0.0f;
    float param1 = 0.0f;
    float param2 = 0.0f;
    float param3 = 0.0f;
    float param4 = 0.0f;
    std::vector<float> values;     // type 10 only
    std::vector<float> cum_probs;  // type 10 only; cumulative after preparation
    int n_rows = 0;
    // Where the record was given ("params.txt:52: the worm lifespan
    // distribution"), for a draw that fails; empty for a record built in code.
    std::string origin;
};

// What a run keeps of its draws from one prepared record, so that later
// draws give the same values at less cost: Cheng's constants of a gamma
// record, and the memo of a Weibull record's variates, which fills as the
// record is drawn from. The record, an input, is never changed by a draw; a
// state belongs to one run and is used by one thread at a time.
struct SamplerState {
    ChengConstants cheng;
    WeibullMemo weibull;
};

// The state for draws from a prepared record, before its first draw.
SamplerState start_sampler(const ContinuousDistribution& dist);

// Types that exist: 0-7, 10, 11.
bool continuous_type_available(int type);
// Types whose draws are truncated by lower/upper: 1-7 and 11.
bool continuous_type_bounded(int type);

// Derives the working parameters in place; a record is prepared exactly once.
// Throws Fatal("\ncontinuous distribution %d not (yet) available\n").
void prepare_continuous(ContinuousDistribution& dist);

// Largest number of rejected draws before a bounded draw gives up.
constexpr long kMaxRejections = 1000000;

// One draw from a prepared record. Throws Fatal, naming the record's origin
// when it has one, when no value within the bounds turns up in kMaxRejections
// attempts.
float draw_continuous(const ContinuousDistribution& dist, Random& random);
// The same draw with the run's state for the record (start_sampler of that
// record, or of one of the same parameters): the same value and draws, at
// less cost where the state has what it needs.
float draw_continuous(const ContinuousDistribution& dist, SamplerState& state, Random& random);

double gamma_variate(double shape, double scale, Random& random);
// The standard gamma variate of Cheng's method with the constants of its
// shape: gamma_variate(k.shape, 1, random) for a shape of 1 or more.
double cheng_variate(const ChengConstants& k, Random& random);
double beta_variate(double alpha, double beta, Random& random);
double normal_variate(double mu, double sigma, Random& random);

}  // namespace kes
