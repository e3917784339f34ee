/*
 * Checks the response curves against values worked out by hand, in both forms in which the inner
 * loops may use them. A curve starts as a type with four parameters, prepare_response rewrites it
 * in place into derived fields, and evaluate_response then gives its value at x; resolve_response
 * turns a prepared curve into a second form that has to give the same bits. The tests therefore
 * build, prepare and evaluate in that order, except for the table type, which works without
 * preparation.
 */
#include "numerics/response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace kes {
namespace {

// Leaves the flag alone, because it is one of the fields prepare_response derives. Parameters not
// given are 0, which has a meaning of its own: a line with c = 0, for example, has no cap.
ResponseFunction curve(int type, float a, float b = 0.0f, float c = 0.0f, float d = 0.0f) {
    ResponseFunction fn;
    fn.type = type;
    fn.param1 = a;
    fn.param2 = b;
    fn.param3 = c;
    fn.param4 = d;
    return fn;
}

// The loop goes two types past either end of the range, so a test that is off by one at 0 or 9
// shows.
TEST(ResponseTypes, AvailableSet) {
    for (int type = -2; type <= 11; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(response_type_available(type), type >= 0 && type <= 9);
    }
}

TEST(EvaluateResponse, ValuesAtTheExamplePoints) {
    struct Case {
        const char* what;
        ResponseFunction fn;
        double x;
        double expected;
    };
    const double e1 = std::exp(-1.0);
    // Prepared parameters are floats, so the expected slope is computed in double from 0.2f and
    // then rounded to float as well. It is about 0.08, which gives 0.08 * 5 + 0.2 = 0.6 midway up
    // the ramp.
    const double slope6 = static_cast<float>((1.0 - static_cast<double>(0.2f)) / 10.000001);
    // The 16 is b to the power c, 4 * 4, so the coefficient is about 0.05625 and the curve at 2
    // gives 0.1 + 0.05625 * 4 = 0.325.
    const double coeff9 = static_cast<float>((1.0 - static_cast<double>(0.1f)) / 16.0);
    const Case cases[] = {
        {"constant", curve(0, 3.0f), 7.0, 3.0},
        {"negative constant becomes 0", curve(0, -1.0f), 1.0, 0.0},
        {"line without cap, negative part becomes 0", curve(1, 2.0f, -1.0f), 0.0, 0.0},
        {"line without cap", curve(1, 2.0f, -1.0f), 2.0, 3.0},
        {"line below its cap", curve(1, 2.0f, 0.0f, 5.0f), 2.0, 4.0},
        {"line at its cap", curve(1, 2.0f, 0.0f, 5.0f), 3.0, 5.0},
        {"hyperbola from 0: below 1e-6", curve(2, 1.0f, 2.0f), 0.0000005, 0.0},
        {"hyperbola from 0", curve(2, 1.0f, 2.0f), 1.0, 1.0 / 1.5},
        {"hyperbola from 0: far out", curve(2, 1.0f, 2.0f), 1e7, 2.0 * 1e7 / (1e7 + 2.0)},
        {"hyperbola from c at 0", curve(2, 1.0f, 2.0f, 0.5f), 0.0, 0.5},
        {"hyperbola from c: far out", curve(2, 1.0f, 2.0f, 0.5f), 1e9,
         1e9 / (1.0 + static_cast<double>(static_cast<float>(1.0 / 1.5)) * 1e9) + 0.5},
        {"flat hyperbola", curve(2, 1.0f, 2.0f, 2.0f), 1e6, 1e6 / (1.0 + 1e12) + 2.0},
        {"double exponential", curve(3, 1.0f, 1.0f, 1.0f), 1.0, 1.0 - std::exp(-2.0)},
        {"Weibull saturation", curve(4, 2.0f, 1.0f, 1.0f), 1.0, 2.0 * (1.0 - e1)},
        {"Weibull saturation above 100", curve(4, 2.0f, 1.0f, 1.0f), 101.0, 2.0},
        {"power", curve(5, 2.0f, 0.5f), 4.0, 4.0},
        {"ramp at 0", curve(6, 10.0f, 0.2f, 1.0f), 0.0, 0.2},
        {"ramp midway", curve(6, 10.0f, 0.2f, 1.0f), 5.0, slope6 * 5.0 + 0.2f},
        {"ramp just short of a", curve(6, 10.0f, 0.2f, 1.0f), 10.0, slope6 * 10.0 + 0.2f},
        {"ramp plateau", curve(6, 10.0f, 0.2f, 1.0f), 10.1, 1.0},
        {"hump", curve(7, 1.0f, 1.0f), 1.0, e1},
        {"table at 0", curve(8, 1.0f), 0.0, 0.0},
        {"table rounds down below half a hundredth", curve(8, 1.0f), 0.004, 0.0},
        {"table rounds up from half a hundredth", curve(8, 1.0f), 0.006,
         static_cast<float>(1.0 - std::exp(-0.01))},
        {"table at 1", curve(8, 1.0f), 1.0, static_cast<float>(1.0 - e1)},
        {"table last entry", curve(8, 1.0f), 9.99, static_cast<float>(1.0 - std::exp(-9.99))},
        {"table beyond", curve(8, 1.0f), 10.0, 1.0},
        {"power rise below 0.001", curve(9, 0.1f, 4.0f, 2.0f, 7.0f), 0.0005, 0.1f},
        {"power rise", curve(9, 0.1f, 4.0f, 2.0f, 7.0f), 2.0, 0.1f + coeff9 * 4.0},
        {"power rise at b", curve(9, 0.1f, 4.0f, 2.0f, 7.0f), 4.0,
         std::fmin(1.0, 0.1f + coeff9 * 16.0)},
        {"power rise beyond b", curve(9, 0.1f, 4.0f, 2.0f, 7.0f), 5.0, 1.0},
        {"power rise capped at 1", curve(9, 1.5f, 4.0f, 2.0f), 0.0, 1.0},
        {"unknown type", curve(10, 3.0f), 1.0, 0.0},
        {"negative type", curve(-1, 3.0f), 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const and prepare_response changes its argument, so each case works on a
        // copy.
        ResponseFunction fn = c.fn;
        prepare_response(fn);
        const double value = evaluate_response(fn, c.x);
        // The tolerance is absolute up to an expected value of 1 and relative above it: 1e-7 for
        // 0.5, but 3e-7 for 3.
        EXPECT_NEAR(value, c.expected, 1e-7 * std::fmax(1.0, std::fabs(c.expected)));
    }
}

// A curve resolved once for the inner loops gives evaluate_response's value
// bit for bit, for every type and both forms of the line and the hyperbola.
TEST(ResponseCurve, ResolvedCurvesEvaluateBitForBit) {
    const ResponseFunction functions[] = {
        curve(0, 3.0f),
        curve(0, -1.0f),
        curve(1, 2.0f, -1.0f),
        curve(1, 2.0f, 0.0f, 5.0f),
        curve(1, -0.3f, 0.7f, 0.5f),
        curve(2, 0.0005f, 0.9f),
        curve(2, 1.0f, 2.0f),
        curve(2, 1.0f, 2.0f, 0.5f),
        curve(2, 0.002f, 0.8f, 0.8f),
        curve(2, 1.0f, -2.0f, 0.2f),
        curve(3, 1.0f, 1.0f, 1.0f),
        curve(4, 2.0f, 1.0f, 1.0f),
        curve(5, 2.0f, 0.5f),
        curve(6, 10.0f, 0.2f, 1.0f),
        curve(7, 1.0f, 1.0f),
        curve(8, 1.0f),
        curve(9, 0.1f, 4.0f, 2.0f, 7.0f),
        curve(12, 1.0f),
    };
    // The doses surround the points where a formula changes: just below and at 1e-6 for the
    // hyperbola, 9.994 (rounded to the last table entry, 9.99) and 10.0 for the table, with a
    // negative dose and one close to the largest float at the ends.
    const double doses[] = {-3.0, 0.0,   1e-7, 0.0000009999, 0.000001, 0.0005, 0.004, 0.3,   1.0,
                            2.5,  9.994, 10.0, 77.7,         1e3,      4.1e5,  1e9,   3.4e38};
    for (ResponseFunction fn : functions) {
        SCOPED_TRACE(testing::Message() << "type " << fn.type << " a " << fn.param1 << " b "
                                        << fn.param2 << " c " << fn.param3);
        prepare_response(fn);
        // Resolving comes after preparation, since both evaluations must start from the same
        // derived fields.
        const ResponseCurve resolved = resolve_response(fn);
        for (const double x : doses) {
            SCOPED_TRACE(x);
            const double expected = evaluate_response(fn, x);
            const double value = evaluate_response(resolved, x);
            // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal and would
            // fail on two identical NaNs.
            EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << value << " " << expected;
        }
    }
}

// The saturation table is shared by every run: it needs no preparation step,
// and threads that meet it first at the same moment all read the same values.
TEST(EvaluateResponse, SaturationTableIsSharedAndNeedsNoPreparation) {
    const ResponseFunction fn = curve(8, 1.0f);  // deliberately not prepared
    // No point of the curve is -1, so an element that a thread did not fill would show. The vector
    // has its full size before the threads start, so each writes to its own element and nothing
    // moves.
    std::vector<double> seen(4, -1.0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, &fn, t] { seen[t] = evaluate_response(fn, 1.0); });
    for (std::thread& thread : threads) thread.join();
    const double expected = static_cast<float>(1.0 - std::exp(-1.0));
    for (const double value : seen) EXPECT_EQ(value, expected);
}

// The expected structs list type, the four parameters and the flag. The flag tells the two forms
// of a type apart: 1 for a line with a cap or a hyperbola from 0. With b = 2 and c = 0.5 the
// hyperbola's second parameter becomes 1 / (2 - 0.5), and a fixed 1000000 where b does not exceed
// c. The ramp changes its type to 1, and the power rise moves b into the fourth parameter,
// replacing the 7 given there.
TEST(PrepareResponse, DerivedFields) {
    struct Case {
        const char* what;
        ResponseFunction fn;
        ResponseFunction prepared;
    };
    const Case cases[] = {
        {"line with cap", curve(1, 2.0f, 0.0f, 5.0f), {1, 2.0f, 0.0f, 5.0f, 0.0f, 1}},
        {"line without cap", curve(1, 2.0f, 0.0f, 0.0f), {1, 2.0f, 0.0f, 0.0f, 0.0f, 0}},
        {"hyperbola from 0", curve(2, 1.0f, 2.0f), {2, 1.0f, 0.5f, 0.0f, 0.0f, 1}},
        {"hyperbola from c",
         curve(2, 1.0f, 2.0f, 0.5f),
         {2, 1.0f, static_cast<float>(1.0 / 1.5), 0.5f, 0.0f, 0}},
        {"hyperbola without room above c",
         curve(2, 1.0f, 0.5f, 0.5f),
         {2, 1.0f, 1000000.0f, 0.5f, 0.0f, 0}},
        {"ramp becomes a capped line",
         curve(6, 10.0f, 0.2f, 1.0f),
         {1, static_cast<float>((1.0 - static_cast<double>(0.2f)) / 10.000001), 0.2f, 1.0f, 0.0f,
          1}},
        {"power rise",
         curve(9, 0.1f, 4.0f, 2.0f, 7.0f),
         {9, 0.1f, static_cast<float>((1.0 - static_cast<double>(0.1f)) / 16.0), 2.0f, 4.0f, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResponseFunction fn = c.fn;
        prepare_response(fn);
        EXPECT_EQ(fn.type, c.prepared.type);
        EXPECT_FLOAT_EQ(fn.param1, c.prepared.param1);
        EXPECT_FLOAT_EQ(fn.param2, c.prepared.param2);
        EXPECT_FLOAT_EQ(fn.param3, c.prepared.param3);
        EXPECT_FLOAT_EQ(fn.param4, c.prepared.param4);
        EXPECT_EQ(fn.flag, c.prepared.flag);
    }
}

}  // namespace
}  // namespace kes
