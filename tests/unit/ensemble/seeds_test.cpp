/*
 * Checks the two sources of ensemble seeds: a function of a base seed and a draw number, and a
 * text file with one seed a line. ensemble_seeds joins them, computing seeds when the file name is
 * empty and otherwise taking them from the file. Refusals arrive as Fatal exceptions, whose text
 * is matched in part or whole. The last test holds the file reader and parse_seed to the same
 * table, so that a seed means the same in a file and as an option.
 */
#include "ensemble/seeds.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/model_options.h"
#include "support/scratch_dir.h"
#include "system/fatal.h"

namespace kes {
namespace {

using test::ScratchDir;

TEST(EnsembleSeeds, TheSplitMixSeedsOfTheDocumentedFunction) {
    // Computed from the formula of docs/tables.md in arbitrary precision.
    struct Case {
        std::int64_t base;
        std::size_t draw;
        std::int32_t seed;
    };
    // Draws count from 0, and a negative base is valid input too.
    const Case cases[] = {
        {1, 0, 403206445}, {1, 1, 1533370822}, {1, 2, 60946352},    {1, 3, 528699291},
        {1, 4, 549118305}, {-7, 0, 798765332}, {-7, 1, 1182164592},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "S " << c.base << " draw " << c.draw);
        EXPECT_EQ(ensemble_seed(c.base, c.draw), c.seed);
    }
    // Positive, and different from draw to draw over a long run of draws.
    std::vector<std::int32_t> seeds = ensemble_seeds(10000, 12345, "");
    for (std::int32_t s : seeds) ASSERT_GT(s, 0);
    // adjacent_find sees only equal neighbours, so the seeds must be sorted for it to find a
    // repeat anywhere in the run.
    std::sort(seeds.begin(), seeds.end());
    EXPECT_EQ(std::adjacent_find(seeds.begin(), seeds.end()), seeds.end());
}

TEST(EnsembleSeeds, ASeedsFileIsOneNonZeroIntegerALine) {
    ScratchDir dir;
    // Spaces around a number, a carriage return and empty lines at the end are all accepted; an
    // empty line between seeds is refused further down.
    dir.write("good.txt", "17\n  -5 \r\n2147483647\n-2147483648\n\n\n");
    EXPECT_EQ(read_seeds_file(dir.file("good.txt")),
              (std::vector<std::int32_t>{17, -5, 2147483647, -2147483647 - 1}));
    // A count below the file's length takes the first seeds in file order, and a count of 0 takes
    // all four.
    EXPECT_EQ(ensemble_seeds(2, 1, dir.file("good.txt")), (std::vector<std::int32_t>{17, -5}));
    EXPECT_EQ(ensemble_seeds(0, 1, dir.file("good.txt")).size(), 4u);

    struct Case {
        const char* text;
        const char* message;  // after the file name
    };
    const Case cases[] = {
        {"1\n2x\n", ":2: \"2x\" is not a 32-bit integer"},
        {"1.5\n", ":1: \"1.5\" is not a 32-bit integer"},
        {"4294967296\n", ":1: \"4294967296\" is not a 32-bit integer"},
        {"1 2\n", ":1: \"1 2\" is not a 32-bit integer"},
        {"0\n", ":1: a seed of 0 would take the clock"},
        {"4\n5\n4\n", ":3: the seed 4 is already on line 1"},
        {"-1\n4294967295\n",
         ":2: the seed 4294967295 (the same 32 bits as -1) is already on line 1"},
        {"4\n\n5\n", ":2: an empty line"},
        {"\n\n", " holds no seed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dir.write("bad.txt", c.text);
        try {
            read_seeds_file(dir.file("bad.txt"));
            ADD_FAILURE() << "no failure";
        } catch (const Fatal& e) {
            // Only a part of the message is matched here, and the file name is looked for
            // separately.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(dir.file("bad.txt")), std::string::npos);
        }
    }
    try {
        ensemble_seeds(5, 1, dir.file("good.txt"));
        ADD_FAILURE() << "five draws from four seeds";
    } catch (const Fatal& e) {
        EXPECT_NE(std::string(e.what()).find("holds 4 seeds, fewer than the 5 draws"),
                  std::string::npos);
    }
    EXPECT_THROW(read_seeds_file(dir.file("missing.txt")), Fatal);
    // A named pipe (no writer: the open would wait) and a device without end
    // are refused before they are read.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // The link leads to a character device, so the check has to judge the target and not the link
    // itself.
    std::filesystem::create_symlink("/dev/zero", dir.file("zeros"));
    for (const char* name : {"pipe", "zeros"}) {
        try {
            read_seeds_file(dir.file(name));
            ADD_FAILURE() << name << ": no failure";
        } catch (const Fatal& e) {
            EXPECT_EQ(std::string(e.what()),
                      "the seeds file " + dir.file(name) + " is not a regular file\n");
        }
    }
}

TEST(EnsembleSeeds, AByteOrderMarkBeforeTheFirstSeedIsSkipped) {
    ScratchDir dir;
    // The literal is split because a hex escape takes every hex digit that follows: joined, \xBF17
    // would be read as one escape.
    dir.write("marked.txt",
              "\xEF\xBB\xBF"
              "17\n-4\n");
    EXPECT_EQ(read_seeds_file(dir.file("marked.txt")), (std::vector<std::int32_t>{17, -4}));
}

TEST(EnsembleSeeds, ASeedsFileTakesASeedAsTheSeedOptionTakesIt) {
    // The ends of the range, a step beyond each, and the 32-bit patterns
    // that a number above 2147483647 stands for.
    struct Case {
        const char* text;
        std::optional<std::int32_t> seed;  // none: refused
    };
    // Values from 2147483648 to 4294967295 have 2^32 taken off, so 2147483648 becomes the lowest
    // negative seed. Zero is refused in either spelling. The last number is 2^64 + 1, which would
    // pass as 1 if it were wrapped to 64 bits instead of refused.
    const Case cases[] = {
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", std::nullopt},
        {"2147483647", 2147483647},
        {"2147483648", -2147483647 - 1},
        {"4294967295", -1},
        {"4294967296", std::nullopt},
        {"-1", -1},
        {"+7", 7},
        {"007", 7},
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"18446744073709551617", std::nullopt},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t option = 0;
        const std::string refusal = parse_seed(c.text, option);
        dir.write("one.txt", std::string(c.text) + "\n");
        // Stays empty when the read throws, so a refusal compares equal to the nullopt of the
        // table.
        std::optional<std::int32_t> from_file;
        try {
            from_file = read_seeds_file(dir.file("one.txt")).at(0);
        } catch (const Fatal&) {
        }
        EXPECT_EQ(refusal.empty(), c.seed.has_value()) << refusal;
        // A refused seed leaves option unspecified, so both sides are then 0 and the check passes
        // trivially.
        EXPECT_EQ(c.seed ? option : 0, c.seed.value_or(0));
        EXPECT_EQ(from_file, c.seed);
    }
}

}  // namespace
}  // namespace kes
