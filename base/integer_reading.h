// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one rule by which Tervolt turns text into a number: the hex pairs of a
// HEX record and the "Eeprom" setting both go through it, so both tolerate
// junk the same way.
//
// Leading blanks are skipped. Then either an optional "-" or "+" followed by
// decimal digits, or (with no sign) a hexadecimal number introduced by "$",
// "x", "X", "0x" or "0X", digits in either case. Reading stops at the first
// character that does not fit, or when the next digit would overflow 32 bits;
// the value read up to there is the result. A minus sign counts only when the
// digits ran to the end of the text ("-1" is -1, "-1x" is 1). An empty text,
// or a prefix or sign with no digit after it, reads as 0. Never throws.

#include <cstdint>
#include <string_view>

namespace tervolt::base {

std::int32_t ReadInteger(std::string_view text);

}  // namespace tervolt::base
