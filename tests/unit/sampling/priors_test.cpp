/*
 * Checks the reading of a priors file and the parameter sets drawn from it. A table of text is
 * written to a scratch directory, read_priors turns it into a vector of Prior in file order, and
 * sample_priors makes sets of overrides whose entries keep that order, so index k means the same
 * field in both. Single quantiles are compared as text, since values travel as strings. The second
 * test feeds faulty lines to the reader and compares the whole refusal text.
 */
#include "sampling/priors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "system/fatal.h"
#include "unit/input/fixtures/input_fixture.h"

namespace kes {
namespace {

const char* const kPriors =
    "# field                   distribution     parameters\n"
    "biting_rate               uniform          1500 3000\n"
    "\n"
    "/ a comment as in the input files\n"
    "worm_lifespan_dist.mean   normal           10 2\n"
    "establishment_ratio       log_uniform      0.001 0.01\n"
    "mf_survival               truncated_normal 0.9 0.03 0.8 0.99\n"
    "kill_dist.mean[1]         beta             55 45\n"
    "transmission_factor       gamma            4 0.025\n"
    "round_coverage            fixed            0.65\n";

TEST(Priors, ReadAndSampledWithinTheirFieldsDomains) {
    test::ScratchDir dir;
    dir.write("priors.txt", kPriors);
    const std::vector<Prior> priors = read_priors(dir.file("priors.txt"));
    // Ten lines give seven priors: the # line, the blank line and the / line yield none. The
    // checks below index up to priors[6], so a wrong count has to end the test here.
    ASSERT_EQ(priors.size(), 7u);
    EXPECT_EQ(priors[1].origin, dir.file("priors.txt") + ":5");
    EXPECT_EQ(priors[4].field.entry, 1);
    // Whole fields are rounded; reals are the nearest 32-bit real.
    EXPECT_EQ(priors[0].value_at(0.5), "2250");
    // 1500 + 0.0003 * 1500 is 1500.45, which rounds to 1500.
    EXPECT_EQ(priors[0].value_at(0.0003), "1500");
    // The median of a log-uniform prior is the geometric mean of its bounds: sqrt(0.001 * 0.01) =
    // 0.00316228, not the midpoint 0.0055.
    EXPECT_EQ(priors[2].value_at(0.5), "0.0031622776");
    EXPECT_EQ(priors[6].value_at(0.3), "0.65");

    // LHS samples: every set has every field; their means are those of the
    // priors to well within the bounds (strata make them close).
    const std::size_t n = 400;
    const std::vector<std::vector<Override>> sets = sample_priors(priors, n, 11);
    ASSERT_EQ(sets.size(), n);
    // Means in file order. The log-uniform one is (b - a) / ln(b / a) = 0.009 / ln 10, about
    // 0.0039; beta gives 55 / (55 + 45) and gamma shape times scale, 4 * 0.025. The 0 holds the
    // place of the truncated normal, which is checked by its range instead.
    const double expected[] = {2250, 10, (0.01 - 0.001) / std::log(10.0), 0, 0.55, 0.1};
    // Stops before index 6, the fixed prior, whose value is compared as text after the loop.
    for (std::size_t k = 0; k < 6; ++k) {
        double sum = 0, low = 1e300, high = -1e300;
        for (const std::vector<Override>& set : sets) {
            ASSERT_EQ(set.size(), 7u);
            EXPECT_EQ(set[k].name, priors[k].name);
            const double v = std::stod(set[k].value);
            sum += v, low = std::min(low, v), high = std::max(high, v);
        }
        const double mean = sum / static_cast<double>(n);
        if (k == 3) {
            EXPECT_GE(low, 0.8f);
            EXPECT_LE(high, 0.99f);
            continue;
        }
        // The tolerance is relative, 1 % of the mean: 22.5 for biting_rate but 0.001 for
        // transmission_factor.
        EXPECT_NEAR(mean, expected[k], 0.01 * expected[k]) << priors[k].name;
    }
    EXPECT_EQ(sets[17][6].value, "0.65");
    // The origin of a sampled value joins the set's index, counted from 0, to the file and line of
    // its prior.
    EXPECT_EQ(sets[3][0].origin, "parameter set 3 (" + dir.file("priors.txt") + ":2)");
}

TEST(Priors, RefusedWithFileAndLine) {
    test::ScratchDir dir;
    struct Case {
        const char* line;
        const char* message;  // after "<file>:1: "
    };
    // A prior is judged by its whole support, not by where its mass lies: normal 0.7 0.1 is
    // refused for a fraction because its tails are unbounded, while gamma is accepted for a field
    // that must be above 0. Parameters are counted after the distribution's name, so "beta 2" has
    // 1.
    const Case cases[] = {
        {"round_coverag uniform 0 1",
         "unknown field \"round_coverag\" (did you mean round_coverage?)"},
        {"round_coverage normal 0.7 0.1",
         "the normal prior of round_coverage cannot be used: it reaches values outside the "
         "domain 0 to 1 (from -inf to inf)"},
        {"round_coverage uniform 0.5 1.2",
         "the uniform prior of round_coverage cannot be used: it reaches values outside the "
         "domain 0 to 1 (from 0.5 to 1.2)"},
        {"blood_volume gamma 2 0.5", "(accepted)"},
        {"blood_volume uniform -1 2",
         "the uniform prior of blood_volume cannot be used: it reaches values outside the domain "
         "above 0 (from -1 to 2)"},
        {"mating_required uniform 0 1",
         "the uniform prior of mating_required cannot be used: it takes the codes 0 or 1 (any "
         "other value counts as 1): give one as fixed"},
        {"round_coverage fixed 1.5",
         "coverage \"1.5\" is outside 0 to 1 (a fraction: 0.7 for 70 %)"},
        {"round_coverage beta 2",
         "round_coverage: 1 parameters, where beta A B [LOWER UPPER] "
         "takes 2 or 4"},
        {"round_coverage beta 2 3 0.9 0.1",
         "round_coverage: beta A B [LOWER UPPER]: LOWER is not below UPPER"},
        {"round_coverage uniform 0.1 x", "round_coverage: \"x\" is not a number"},
        {"round_coverage weibull 1 2",
         "unknown distribution \"weibull\" (uniform, log_uniform, normal, truncated_normal, "
         "beta, gamma or fixed)"},
        {"seed uniform 1 9", "the seed is not a value of the input: each draw has its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        dir.write("p.txt", std::string(c.line) + "\n");
        const std::string got = refusal([&] { read_priors(dir.file("p.txt")); });
        // The comparison is exact, with file, line and final newline; "(accepted)" is what refusal
        // returns when nothing was refused.
        EXPECT_EQ(got, std::string(c.message) == "(accepted)"
                           ? "(accepted)"
                           : dir.file("p.txt") + ":1: " + c.message + "\n");
    }
    // A field may have one prior even if the distributions differ; the second line is the one
    // reported.
    dir.write("twice.txt", "n_rounds uniform 1 5\nn_rounds fixed 3\n");
    EXPECT_EQ(refusal([&] { read_priors(dir.file("twice.txt")); }),
              dir.file("twice.txt") + ":2: n_rounds has a prior already\n");
}

}  // namespace
}  // namespace kes
