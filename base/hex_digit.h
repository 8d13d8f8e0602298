// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The value of one hexadecimal digit, in either case. The integer reading,
// the dry run's record check and the HEX image reader all ask the same
// question, so they all accept the same characters.

namespace tervolt::base {

// 0..15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

}  // namespace tervolt::base
