// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/integer_reading.h"

#include "base/hex_digit.h"

namespace tervolt::base {
namespace {

enum class Form { Decimal, Negative, Hex };

// What the characters at `i` say about the number, stepping over them.
Form ReadPrefix(std::string_view text, std::size_t& i) {
    const char c = text[i];
    if (c == '-' || c == '+') {
        ++i;
        return c == '-' ? Form::Negative : Form::Decimal;
    }
    if (c == '$' || c == 'x' || c == 'X') {
        ++i;
        return Form::Hex;
    }
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        return Form::Hex;
    }
    return Form::Decimal;
}

std::int32_t ReadHex(std::string_view text, std::size_t i) {
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = HexDigitValue(text[i]);
        if (d < 0)
            break;
        const std::uint64_t next = value * 16 + static_cast<unsigned>(d);
        if (next > 0xFFFFFFFFull)
            break;
        value = next;
    }
    // Eight hex digits fill all 32 bits: $FFFFFFFF is -1, as a 32-bit
    // register would hold it.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t ReadDecimal(std::string_view text, std::size_t i, bool negative) {
    // A negative number may reach one further than a positive one.
    const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch < '0' || ch > '9')
            break;
        const std::uint64_t next = value * 10 + static_cast<unsigned>(ch - '0');
        if (next > limit)
            break;
        value = next;
    }
    const bool ranToEnd = i == text.size();
    if (negative && ranToEnd)
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    // The minus does not count, so the number is positive after all, and its
    // last digit was one too many for a positive 32-bit value
    // ("-2147483648x" reads as 214748364, not as a negative number).
    if (value > 0x7FFFFFFFull)
        value /= 10;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::int32_t ReadInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size())
        return 0;
    const Form form = ReadPrefix(text, i);
    if (form == Form::Hex)
        return ReadHex(text, i);
    return ReadDecimal(text, i, form == Form::Negative);
}

}  // namespace tervolt::base
