// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/integer_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tervolt {
namespace {

struct IntegerCase {
    std::string text;
    std::int32_t value;
};

void PrintTo(const IntegerCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class IntegerReading : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerReading, ReadsAsTheSystemRuleSays) {
    EXPECT_EQ(ReadInteger(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Decimal, IntegerReading,
                         testing::Values(IntegerCase{"0", 0}, IntegerCase{"19200", 19200},
                                         IntegerCase{"007", 7}, IntegerCase{"   42", 42},
                                         IntegerCase{"+7", 7}, IntegerCase{" -5", -5},
                                         IntegerCase{"-0", 0}, IntegerCase{"12ab", 12},
                                         IntegerCase{"1 2", 1}, IntegerCase{"1.5", 1}));

// A minus counts only when the digits run to the end of the text.
INSTANTIATE_TEST_SUITE_P(Minus, IntegerReading,
                         testing::Values(IntegerCase{"-1", -1}, IntegerCase{"-1x", 1},
                                         IntegerCase{"-12 ", 12},
                                         IntegerCase{"-2147483648", INT32_MIN},
                                         IntegerCase{"-2147483649", 214748364},
                                         IntegerCase{"-2147483648x", 214748364}));

INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, IntegerReading,
    testing::Values(IntegerCase{"$1F", 31}, IntegerCase{"$1f", 31}, IntegerCase{"x1F", 31},
                    IntegerCase{"X1f", 31}, IntegerCase{"0x1F", 31}, IntegerCase{"0X1f", 31},
                    IntegerCase{"  $10", 16}, IntegerCase{"$00FF", 255}, IntegerCase{"$1G", 1},
                    IntegerCase{"$G1", 0}, IntegerCase{"0x0x1", 0},
                    IntegerCase{"$7FFFFFFF", INT32_MAX}, IntegerCase{"$FFFFFFFF", -1},
                    IntegerCase{"$100000000", 0x10000000}));

// Nothing to read: no error, just 0.
INSTANTIATE_TEST_SUITE_P(Nothing, IntegerReading,
                         testing::Values(IntegerCase{"", 0}, IntegerCase{"   ", 0},
                                         IntegerCase{"-", 0}, IntegerCase{"+", 0},
                                         IntegerCase{"$", 0}, IntegerCase{"x", 0},
                                         IntegerCase{"0x", 0}, IntegerCase{"- 5", 0},
                                         IntegerCase{"-$10", 0}, IntegerCase{"+x1", 0},
                                         IntegerCase{"abc", 0}));

// Reading stops before the digit that would overflow 32 bits.
INSTANTIATE_TEST_SUITE_P(Overflow, IntegerReading,
                         testing::Values(IntegerCase{"2147483647", INT32_MAX},
                                         IntegerCase{"2147483648", 214748364},
                                         IntegerCase{"99999999999", 999999999},
                                         IntegerCase{"$123456789", 0x12345678}));

}  // namespace
}  // namespace tervolt
