#pragma once
// Discrete count distributions: the number of mf in one blood smear.
#include <vector>

#include "numerics/random.h"

namespace kes {

struct DiscreteDistribution {
    int type = 0;
    float mean = 0.0f;
    float param1 = 0.0f;
    float param2 = 0.0f;
    std::vector<int> values;       // type 10 only
    std::vector<float> cum_probs;  // type 10 only
    int n_rows = 0;
};

// Types that exist: 0-7, 10.
bool discrete_type_available(int type);

// Derives the working fields from `mean` and the parameters as read.
// Throws Fatal("\ndiscrete distribution %d not (yet) available\n").
void prepare_discrete(DiscreteDistribution& dist);

// One draw from a prepared record. A type-7 draw below 0 counts as 0.
int draw_discrete(const DiscreteDistribution& dist, Random& random);

int poisson_variate(double lambda, Random& random);
int binomial_variate(int n, double p, Random& random);

}  // namespace kes
