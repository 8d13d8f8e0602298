// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/integer_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tervolt {
namespace {

// Checks base::ReadInteger against a table: a row pairs a text with the 32-bit value it must give,
// and a single parameterised test compares the two. The rows are grouped by rule, and the groups
// run through the same test body. Reading keeps what it could take up to the first character that
// does not fit, so "12ab" is 12 and a text with no number is 0, never an error. A new rule needs
// only a new row or group, not new test code.
struct IntegerCase {
    std::string text;
    std::int32_t value;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IntegerCase. The quotes make blanks at either end visible when a row such as "-12 " fails.
void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

// Holds no state: it only ties the test body to the groups, whose first macro argument must differ
// from group to group.
class IntegerReading : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerReading, ReadsAsTheSystemRuleSays) {
    EXPECT_EQ(base::ReadInteger(GetParam().text), GetParam().value);
}

// Blanks in front are skipped, then one sign may come, then digits up to the first other
// character. So "1 2" is 1, and "1.5" is 1 because reading stops at the point.
INSTANTIATE_TEST_SUITE_P(Decimal, IntegerReading,
                         testing::Values(IntegerCase{.text = "0", .value = 0},
                                         IntegerCase{.text = "19200", .value = 19200},
                                         IntegerCase{.text = "007", .value = 7},
                                         IntegerCase{.text = "   42", .value = 42},
                                         IntegerCase{.text = "+7", .value = 7},
                                         IntegerCase{.text = " -5", .value = -5},
                                         IntegerCase{.text = "-0", .value = 0},
                                         IntegerCase{.text = "12ab", .value = 12},
                                         IntegerCase{.text = "1 2", .value = 1},
                                         IntegerCase{.text = "1.5", .value = 1}));

// A minus counts only when the digits run to the end of the text.
INSTANTIATE_TEST_SUITE_P(Minus, IntegerReading,
                         testing::Values(IntegerCase{.text = "-1", .value = -1},
                                         IntegerCase{.text = "-1x", .value = 1},
                                         IntegerCase{.text = "-12 ", .value = 12},
                                         IntegerCase{.text = "-2147483648", .value = INT32_MIN},
                                         IntegerCase{.text = "-2147483649", .value = 214748364},
                                         IntegerCase{.text = "-2147483648x", .value = 214748364}));

// The prefix may be $, x or 0x in either case, and is taken once: in "0x0x1" the second x is no
// digit, which leaves 0. Here all 32 bits may be filled, so "$FFFFFFFF" is the bit pattern of -1.
// A ninth significant digit is not taken: "$100000000" stops after eight and gives 0x10000000.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, IntegerReading,
                         testing::Values(IntegerCase{.text = "$1F", .value = 31},
                                         IntegerCase{.text = "$1f", .value = 31},
                                         IntegerCase{.text = "x1F", .value = 31},
                                         IntegerCase{.text = "X1f", .value = 31},
                                         IntegerCase{.text = "0x1F", .value = 31},
                                         IntegerCase{.text = "0X1f", .value = 31},
                                         IntegerCase{.text = "  $10", .value = 16},
                                         IntegerCase{.text = "$00FF", .value = 255},
                                         IntegerCase{.text = "$1G", .value = 1},
                                         IntegerCase{.text = "$G1", .value = 0},
                                         IntegerCase{.text = "0x0x1", .value = 0},
                                         IntegerCase{.text = "$7FFFFFFF", .value = INT32_MAX},
                                         IntegerCase{.text = "$FFFFFFFF", .value = -1},
                                         IntegerCase{.text = "$100000000", .value = 0x10000000}));

// Nothing to read: no error, just 0.
INSTANTIATE_TEST_SUITE_P(
    Nothing, IntegerReading,
    testing::Values(IntegerCase{.text = "", .value = 0}, IntegerCase{.text = "   ", .value = 0},
                    IntegerCase{.text = "-", .value = 0}, IntegerCase{.text = "+", .value = 0},
                    IntegerCase{.text = "$", .value = 0}, IntegerCase{.text = "x", .value = 0},
                    IntegerCase{.text = "0x", .value = 0}, IntegerCase{.text = "- 5", .value = 0},
                    IntegerCase{.text = "-$10", .value = 0}, IntegerCase{.text = "+x1", .value = 0},
                    IntegerCase{.text = "abc", .value = 0}));

// Reading stops before the digit that would overflow 32 bits.
INSTANTIATE_TEST_SUITE_P(Overflow, IntegerReading,
                         testing::Values(IntegerCase{.text = "2147483647", .value = INT32_MAX},
                                         IntegerCase{.text = "2147483648", .value = 214748364},
                                         IntegerCase{.text = "99999999999", .value = 999999999},
                                         IntegerCase{.text = "$123456789", .value = 0x12345678}));

}  // namespace
}  // namespace tervolt
