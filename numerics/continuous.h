#pragma once
// Continuous distributions of individual quantities: a type, its parameters,
// an offset and inclusive truncation bounds; type 10 is an empirical table.
#include <string>
#include <vector>

#include "numerics/random.h"

namespace kes {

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

double gamma_variate(double shape, double scale, Random& random);
double beta_variate(double alpha, double beta, Random& random);
double normal_variate(double mu, double sigma, Random& random);

}  // namespace kes
