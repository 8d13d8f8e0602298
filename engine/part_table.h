// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The chips of the PIC16F87x and PIC16F87xA family this bootloader runs on,
// as far as a HEX file is measured against them: how many program words and
// EEPROM bytes each has. The configuration word and the ID locations sit at
// the same word addresses on all of them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tervolt::engine {

inline constexpr std::uint32_t kConfigWord = 0x2007;  // word addresses
inline constexpr std::uint32_t kIdFirst = 0x2000;
inline constexpr std::uint32_t kIdLast = 0x2003;

struct Part {
    std::string_view name;  // "PIC16F877A"
    std::uint32_t programWords = 0;
    std::uint32_t eepromBytes = 0;

    friend bool operator==(const Part&, const Part&) = default;
};

// Every part known, smallest first.
std::span<const Part> KnownParts();

// What no part of the family has more of, named "PIC16F87x family". With
// no part named a file is measured against this, so memory that no
// PIC16F87x has (EEPROM from word 0x2200, a record running past byte
// 0xFFFF) is refused by the same rule as a named part's.
const Part& FamilyBounds();

// "PIC16F877A", "pic16f877a" or "16F877A"; nothing for any other name.
std::optional<Part> FindPart(std::string_view name);

// "PIC16F870, PIC16F871, ...": for a refusal that says what would do.
std::string KnownPartNames();

}  // namespace tervolt::engine
