/*
 * Checks the text a thrown failure is turned into: a Fatal's own text unchanged, one fixed text
 * for allocation and length errors, and the lead plus what() for another standard exception.
 */
#include "system/fatal.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace kes {
namespace {

std::string message_of(const std::function<void()>& fail, const char* lead) {
    try {
        fail();
    } catch (...) {
        // The exception is not passed on, so this call must stay inside the handler, where
        // failure_message can still reach the current one. An int is thrown on from here and
        // leaves message_of.
        return failure_message(lead);
    }
    return "nothing was thrown";
}

TEST(FailureMessage, EachKindOfFailureGivesItsMessage) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a Fatal's text as it stands, without a line end added",
         [] { throw Fatal("file test.kif does not exist"); }, "file test.kif does not exist"},
        {"no allocation", [] { throw std::bad_alloc(); }, "memory full\n"},
        {"a size beyond memory", [] { throw std::length_error("vector::_M_default_append"); },
         "memory full\n"},
        {"another standard exception", [] { throw std::out_of_range("vector::at"); },
         "the run failed: vector::at\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(message_of(c.fail, "the run failed: "), c.message);
    }
}

TEST(FailureMessage, WhatIsNoStandardExceptionIsThrownOn) {
    EXPECT_THROW(message_of([] { throw 7; }, "the run failed: "), int);
}

}  // namespace
}  // namespace kes
