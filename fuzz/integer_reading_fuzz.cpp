// SPDX-License-Identifier: GPL-2.0-or-later
// Any text through the integer rule: it must never fault, and it must agree
// with a reading of the rule written out the long way, in 64-bit arithmetic.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/integer_reading.h"
#include "fuzz/fuzz_check.h"

namespace {

std::int64_t Reference(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    const std::string_view rest = s.substr(i);
    int base = 10;
    bool negative = false;
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        i += 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        i += 1;
    } else if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        i += 1;
    }
    const std::int64_t limit = base == 16 ? 0xFFFFFFFFll : (negative ? 0x80000000ll : 0x7FFFFFFFll);
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || value * base + d > limit)
            break;
        value = value * base + d;
    }
    if (negative && i == s.size())
        value = -value;
    // A minus that does not count leaves a positive number, which must fit
    // a positive 32-bit value: the digit that took it past is dropped.
    if (negative && i != s.size() && value > 0x7FFFFFFF)
        value /= 10;
    // As a 32-bit register holds it.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(tervolt::base::ReadInteger(text) == Reference(text));
    return 0;
}
