#pragma once
// Dose-response curves: ten parametric types mapping a dose to an effect >= 0.

namespace kes {

struct ResponseFunction {
    int type = 0;
    float param1 = 0.0f;
    float param2 = 0.0f;
    float param3 = 0.0f;
    float param4 = 0.0f;
    int flag = 0;
};

// Types that exist: 0-9.
bool response_type_available(int type);

// Derives the working fields in place; prepare each function exactly once.
void prepare_response(ResponseFunction& fn);

// Value of a prepared function at dose x; never negative. No random draws.
double evaluate_response(const ResponseFunction& fn, double x);

}  // namespace kes
