#include "numerics/response.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "numerics/widths.h"

namespace kes {

namespace {

// Type 8: entry i holds 1 - exp(-0.01 i). The table is built once, on first
// use, and never written again, so runs on threads side by side share it
// safely (initialisation of a function-local static is thread-safe).
constexpr int kSaturationEntries = 1000;

const std::array<float, kSaturationEntries>& saturation_table() {
    static const std::array<float, kSaturationEntries> table = [] {
        std::array<float, kSaturationEntries> t{};
        for (int i = 0; i < kSaturationEntries; ++i)
            t[static_cast<std::size_t>(i)] = to_float(1.0 - std::exp(-0.01 * i));
        return t;
    }();
    return table;
}

double saturation_lookup(double ax) {
    // a x rounded to the nearest hundredth; 9.995 and above give exactly 1.
    const double i = std::trunc(100.0 * ax + 0.5);
    if (i >= kSaturationEntries) {
        return 1.0;
    }
    if (!(i >= 0.0)) {
        return 0.0;  // 1 - exp(-a x) is negative there, and negatives become 0
    }
    return saturation_table()[static_cast<std::size_t>(i)];
}

}  // namespace

bool response_type_available(int type) { return type >= 0 && type <= 9; }

void prepare_response(ResponseFunction& fn) {
    const double a = fn.param1;
    const double b = fn.param2;
    const double c = fn.param3;
    switch (fn.type) {
    case 1:
        fn.flag = fn.param3 > 0.0f ? 1 : 0;  // a cap only when c > 0
        break;
    case 2:
        // param2 becomes the coefficient of the hyperbola; flag marks a curve
        // that starts from 0.
        fn.param2 = (b - c > 0.000001) ? to_float(a / (b - c)) : 1000000.0f;
        fn.flag = fn.param3 < 0.000001f ? 1 : 0;
        break;
    case 6:
        // A line from b at 0 to the plateau c at x = a: a capped type 1.
        fn.param1 = to_float((c - b) / (a + 0.000001));
        fn.flag = 1;
        fn.type = 1;
        break;
    case 9:
        fn.param4 = fn.param2;
        fn.param2 = to_float((1.0 - a) / std::pow(b, c));
        break;
    default:  // 0, 3, 4, 5, 7, 8 need nothing; other numbers are not curves
        break;
    }
}

double evaluate_response(const ResponseFunction& fn, double x) {
    const double a = fn.param1;
    const double b = fn.param2;
    const double c = fn.param3;
    double value = 0.0;
    switch (fn.type) {
    case 0:
        value = a;
        break;
    case 1:
        value = a * x + b;
        if (fn.flag != 0 && c < value) {
            value = c;
        }
        break;
    case 2:
        if (fn.flag != 0) {
            value = x < 0.000001 ? 0.0 : a * x / (1.0 + b * x);
        } else {
            value = a * x / (1.0 + b * x) + c;
        }
        break;
    case 3:
        value = a * (1.0 - std::exp(-b * x)) * (1.0 + std::exp(-c * x));
        break;
    case 4: {
        const double y = std::pow(b * x, c);
        value = y > 100.0 ? a : a * (1.0 - std::exp(-y));
        break;
    }
    case 5:
        value = a * std::pow(x, b);
        break;
    case 6: {
        // Not prepared: the line it would have become.
        const double slope = to_float((c - b) / (a + 0.000001));
        value = slope * x + b;
        if (c < value) {
            value = c;
        }
        break;
    }
    case 7:
        value = a * x * std::exp(-b * x);
        break;
    case 8:
        value = saturation_lookup(a * x);
        break;
    case 9:
        if (x > wide(fn.param4)) {
            value = 1.0;
        } else if (x < 0.001) {
            value = a;
        } else {
            value = a + b * std::pow(x, c);
        }
        if (value > 1.0) {
            value = 1.0;
        }
        break;
    default:
        value = 0.0;
        break;
    }
    return value < 0.0 ? 0.0 : value;
}

ResponseCurve resolve_response(const ResponseFunction& fn) {
    ResponseCurve curve;
    curve.fn = &fn;
    curve.a = fn.param1;
    curve.b = fn.param2;
    curve.c = fn.param3;
    switch (fn.type) {
    case 0:
        curve.kind = ResponseCurve::kConstant;
        break;
    case 1:
        curve.kind = fn.flag != 0 ? ResponseCurve::kCappedLine : ResponseCurve::kLine;
        break;
    case 2:
        curve.kind = fn.flag != 0 ? ResponseCurve::kHyperbolaFromZero : ResponseCurve::kHyperbola;
        break;
    default:
        curve.kind = ResponseCurve::kOther;
        break;
    }
    return curve;
}

}  // namespace kes
