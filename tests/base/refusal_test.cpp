// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/refusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tervolt {
namespace {

// Checks that a base::Result is either a value or a base::Refusal, through its test for a value,
// its accessors, moving out and comparison. An empty string is still a value, and a refusal with
// an empty first text is still a refusal, so callers must ask the result and not look at the text.
TEST(Result, HoldsTheValueOrTheRefusal) {
    struct Case {
        base::Result<std::string> result;
        bool holds;
        std::string value;
        base::Refusal refusal;
    };
    const std::vector<Case> cases = {
        {std::string("/dev/pts/3"), true, "/dev/pts/3", {}},
        {std::string(), true, "", {}},
        {base::Refusal{"no such port", std::nullopt}, false, "", {"no such port", std::nullopt}},
        {base::Refusal{"", std::string("Error open port !")}, false, "", {"", "Error open port !"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.has_value(), c.holds) << c.value;
        EXPECT_EQ(static_cast<bool>(c.result), c.holds) << c.value;
        if (c.holds) {
            EXPECT_EQ(c.result.value(), c.value);
            EXPECT_EQ(*c.result, c.value);
            EXPECT_EQ(c.result->size(), c.value.size());
        } else {
            EXPECT_EQ(c.result.error(), c.refusal);
        }
    }
}

TEST(Result, ValueCanBeChangedAndMovedOut) {
    base::Result<std::vector<int>> result(std::vector<int>{1, 2});
    result->push_back(3);
    (*result)[0] = 7;
    // Moving the result lets the vector be taken out of it. Both changes must show: {1, 2} grows
    // to {1, 2, 3}, then becomes {7, 2, 3}.
    const std::vector<int> taken = std::move(result).value();
    EXPECT_EQ(taken, (std::vector<int>{7, 2, 3}));
}

TEST(Result, EqualWhenBothHoldTheSame) {
    EXPECT_EQ(base::Result<int>(3), base::Result<int>(3));
    EXPECT_NE(base::Result<int>(3), base::Result<int>(4));
    // A value never equals a refusal, even one whose text looks the same.
    EXPECT_NE(base::Result<int>(3), base::Result<int>(base::Refusal{"3"}));
    EXPECT_EQ(base::Result<int>(base::Refusal{"x", "box"}),
              base::Result<int>(base::Refusal{"x", "box"}));
    // The second text counts too when refusals are compared.
    EXPECT_NE(base::Result<int>(base::Refusal{"x", "box"}), base::Result<int>(base::Refusal{"x"}));
}

}  // namespace
}  // namespace tervolt
