#include "tables/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace kes {
namespace {

// Pieces made on the workers are used in order, never more than the window
// ahead, and the first failing piece in order is the failure reported, after
// every piece before it has been used, whatever the number of workers.
TEST(OrderedWork, PiecesAreUsedInOrderWithinTheWindowAndTheFirstFailureWins) {
    struct Case {
        unsigned jobs;
        std::size_t window;
        std::vector<std::size_t> failing;  // the pieces whose making throws
    };
    const Case cases[] = {
        {1, 1, {}},   {4, 6, {}},        {16, 16, {}},  // more workers than the window allows
        {1, 4, {57}}, {4, 6, {120, 57}}, {8, 8, {0}},  {3, 5, {199}},
    };
    constexpr std::size_t kPieces = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.jobs << " jobs, window " << c.window);
        std::atomic<std::size_t> in_flight{0}, most{0};
        std::vector<std::size_t> used;
        std::string failure;
        const auto make = [&](std::size_t i, std::vector<std::size_t>& piece) {
            const std::size_t now = ++in_flight;
            for (std::size_t m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
            }
            for (std::size_t f : c.failing)
                if (f == i) throw std::runtime_error("piece " + std::to_string(i));
            piece.assign(3, i);  // the slot's piece made again in place
        };
        const auto use = [&](std::size_t i, std::vector<std::size_t>& piece) {
            EXPECT_EQ(piece, std::vector<std::size_t>(3, i));
            used.push_back(i);
            --in_flight;
        };
        try {
            make_in_order<std::vector<std::size_t>>(kPieces, c.jobs, c.window, make, use);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        std::size_t first_failing = kPieces;
        for (std::size_t f : c.failing) first_failing = std::min(first_failing, f);
        EXPECT_EQ(failure, first_failing < kPieces ? "piece " + std::to_string(first_failing) : "");
        ASSERT_EQ(used.size(), first_failing);
        for (std::size_t i = 0; i < used.size(); ++i) EXPECT_EQ(used[i], i);
        // The window bounds the pieces begun and not yet used; it is at
        // least one piece per worker.
        EXPECT_LE(most.load(), std::max<std::size_t>(c.window, c.jobs));
    }
}

}  // namespace
}  // namespace kes
