// SPDX-License-Identifier: GPL-2.0-or-later
// A speed's text read once into a number, by the rule every number is read
// by; whatever reads as no positive number is no speed.

#include "base/speed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tervolt {
namespace {

TEST(Speed, TextReadsAsANumberOfBdOrAsNoSpeed) {
    const struct {
        std::string text;
        std::uint32_t baud;  // 0: no speed
    } cases[] = {
        {"19200", 19200}, {"2400", 2400},    {" 56000", 56000},    {"9600x", 9600},
        {"$4B00", 19200}, {"+38400", 38400}, {"1000000", 1000000}, {"", 0},
        {"fast", 0},      {"0", 0},          {"-9600", 0},         {"$FFFFFFFF", 0},
        {"x", 0},         {"\t9600", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE('"' + c.text + '"');
        const Speed speed = ReadSpeed(c.text);
        EXPECT_EQ(speed.Baud(), c.baud);
        EXPECT_EQ(speed.IsSpeed(), c.baud != 0);
        // Shown again as its digits, and only a speed has any.
        EXPECT_EQ(speed.Text(), c.baud != 0 ? std::to_string(c.baud) : "");
    }
    EXPECT_EQ(Speed(), Speed(0));
    EXPECT_FALSE(Speed().IsSpeed());
}

}  // namespace
}  // namespace tervolt
