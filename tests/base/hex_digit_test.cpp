// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/hex_digit.h"

#include <gtest/gtest.h>

namespace tervolt {
namespace {

// Every character, against the digits of both cases; the neighbours of each
// digit range (':' '@' 'G' '`' 'g' '/') are where an off-by-one shows.
TEST(HexDigit, ValuesOfBothCasesAndNothingElse) {
    for (int code = 0; code < 256; ++code) {
        const char c = static_cast<char>(code);
        int expected = -1;
        if (c >= '0' && c <= '9')
            expected = code - '0';
        for (int k = 0; k < 6; ++k)
            if (c == "abcdef"[k] || c == "ABCDEF"[k])
                expected = 10 + k;
        SCOPED_TRACE(code);
        EXPECT_EQ(base::HexDigitValue(c), expected);
        EXPECT_EQ(base::IsHexDigit(c), expected >= 0);
    }
}

}  // namespace
}  // namespace tervolt
