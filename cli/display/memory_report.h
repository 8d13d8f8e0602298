// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a HEX file holds, measured against the chip: the program words it
// writes and where, the holes between them, the configuration word it
// carries (never written), its EEPROM data, and how long the download of it
// takes on the line. Fed every line the download reaches, with the
// download's own decision for it.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "engine/hex_record.h"

namespace tervolt::cli {

// Each reply to a write packet is two bytes; the probe and the end command
// are one byte each way.
inline constexpr unsigned kWriteReplyBytes = 2;

struct MemoryFigures {
    std::vector<engine::WordRange> written;  // program words, in address order
    std::vector<engine::WordRange> holes;    // between the ranges written
    std::uint32_t wordsUsed = 0;     // program words written, each counted once
    std::optional<std::uint16_t> configWord;  // the value the file gives it
    std::uint32_t eepromBytes = 0;   // in the file, whether written or not
    std::size_t packets = 0;         // write packets sent
    std::uint64_t lineBytes = 0;     // on the line both ways, the probe and end too
};

class MemoryReport {
public:
    MemoryReport();

    // One line the download reaches, decided as the download decides it.
    void Add(std::string_view line, engine::LineAction action);

    MemoryFigures Figures() const;

    // The time the download takes at `baud` Bd: every byte on the line at
    // 10 bits (8-N-1), both reset pulses, one probe answered at once. The
    // chip's own write time comes on top.
    double Seconds(unsigned baud) const;

    // The report, measured against `part` when there is one; the time when
    // `baud` is above zero.
    void Print(std::ostream& out, const std::optional<engine::Part>& part, bool eepromOn,
               unsigned baud) const;

private:
    std::vector<bool> program_;  // one per program word below the configuration words
    std::vector<bool> eeprom_;   // one per EEPROM word from kEepromStart
    std::optional<std::uint16_t> configWord_;
    std::size_t packets_ = 0;
    std::uint64_t packetBytes_ = 0;
};

}  // namespace tervolt::cli
