// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/part_table.h"

#include <algorithm>
#include <array>

namespace tervolt::engine {
namespace {

// Holds the chip sizes and answers lookups from this one table. The family's bounds are worked out
// from it at compile time, so a larger part added here widens them too. FindPart and
// KnownPartNames walk it in order, which is therefore also the order of the names shown to the
// operator.
constexpr std::array kParts{
    Part{"PIC16F870", 2048, 64},   Part{"PIC16F871", 2048, 64},   Part{"PIC16F872", 2048, 64},
    Part{"PIC16F873", 4096, 128},  Part{"PIC16F873A", 4096, 128}, Part{"PIC16F874", 4096, 128},
    Part{"PIC16F874A", 4096, 128}, Part{"PIC16F876", 8192, 256},  Part{"PIC16F876A", 8192, 256},
    Part{"PIC16F877", 8192, 256},  Part{"PIC16F877A", 8192, 256},
};

// Takes each maximum on its own, so the two need not come from one part; with this table they are
// 8192 words and 256 bytes.
constexpr Part Largest() {
    Part family{"PIC16F87x family", 0, 0};
    for (const Part& part : kParts) {
        family.programWords = std::max(family.programWords, part.programWords);
        family.eepromBytes = std::max(family.eepromBytes, part.eepromBytes);
    }
    return family;
}

constexpr Part kFamily = Largest();

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

}  // namespace

std::span<const Part> KnownParts() {
    return kParts;
}

const Part& FamilyBounds() {
    return kFamily;
}

std::optional<Part> FindPart(std::string_view name) {
    for (const Part& part : kParts) {
        // Data sheets and tools write both "PIC16F877A" and "16F877A".
        const std::string_view bare = part.name.substr(3);
        // The bare form drops exactly three characters, so each name in the table has to begin
        // with "PIC".
        if (SameIgnoringCase(name, part.name) || SameIgnoringCase(name, bare))
            return part;
    }
    return std::nullopt;
}

std::string KnownPartNames() {
    std::string names;
    for (const Part& part : kParts) names += (names.empty() ? "" : ", ") + std::string(part.name);
    return names;
}

}  // namespace tervolt::engine
