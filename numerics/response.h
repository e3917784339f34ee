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

// A prepared function resolved to its kind once, for the inner loops of the
// monthly passes: the lines and hyperbolas are evaluated inline, in the same
// operations as evaluate_response, every other type through it.
struct ResponseCurve {
    enum Kind { kConstant, kLine, kCappedLine, kHyperbolaFromZero, kHyperbola, kOther };
    Kind kind = kOther;
    double a = 0.0, b = 0.0, c = 0.0;
    const ResponseFunction* fn = nullptr;
};

ResponseCurve resolve_response(const ResponseFunction& fn);

// evaluate_response(curve.fn, x), bit for bit. The saturating curves, the
// common kind of immunity and uptake, are tested for first.
inline double evaluate_response(const ResponseCurve& curve, double x) {
    const double a = curve.a;
    const double b = curve.b;
    const double c = curve.c;
    double value;
    if (curve.kind == ResponseCurve::kHyperbolaFromZero) {
        value = x < 0.000001 ? 0.0 : a * x / (1.0 + b * x);
    } else if (curve.kind == ResponseCurve::kHyperbola) {
        value = a * x / (1.0 + b * x) + c;
    } else {
        switch (curve.kind) {
        case ResponseCurve::kConstant:
            value = a;
            break;
        case ResponseCurve::kLine:
            value = a * x + b;
            break;
        case ResponseCurve::kCappedLine:
            value = a * x + b;
            if (c < value) value = c;
            break;
        default:
            return evaluate_response(*curve.fn, x);
        }
    }
    return value < 0.0 ? 0.0 : value;
}

}  // namespace kes
