// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/display/memory_report.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "engine/download.h"

namespace tervolt::cli {
namespace {

// The last word a 16-bit byte address reaches.
constexpr std::uint32_t kLastWord = 0x7FFF;

// Pads to four digits and widens for larger values: 0x2A gives "0x002A". The buffer holds the
// longest result, "0x" and eight digits.
std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Ranges come out in the order given, and a range of one word prints as a single address: {0,
// 0x1F} and {0x40, 0x40} give "0x0000-0x001F, 0x0040".
std::string Ranges(const std::vector<engine::WordRange>& ranges) {
    if (ranges.empty())
        return "none";
    std::string text;
    for (const engine::WordRange& r : ranges) {
        text += text.empty() ? "" : ", ";
        text += r.first == r.last ? Hex(r.first) : Hex(r.first) + "-" + Hex(r.last);
    }
    return text;
}

// The word at `index` of a data record: low byte first in the file.
std::uint16_t WordAt(std::string_view line, std::size_t index) {
    // The byte count sits at position 2, and address and type take the six digits after it, so
    // data starts at 10. Each word takes four digits: the digits "3412" give 0x12 * 256 + 0x34 =
    // 0x1234.
    const unsigned low = engine::HexPair(line, 10 + 4 * index);
    const unsigned high = engine::HexPair(line, 12 + 4 * index);
    return static_cast<std::uint16_t>(high * 256 + low);
}

std::string Percent(std::uint32_t part, std::uint32_t whole) {
    char text[32];
    // Starting with 100.0 keeps the arithmetic in floating point; dividing the integers first
    // would give 0 for every part below the whole. 1024 of 8192 gives "12.5 %".
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * part / whole);
    return text;
}

}  // namespace

// All flags start false. The EEPROM size has the + 1 because kLastWord itself is included.
MemoryReport::MemoryReport()
    : program_(engine::kConfigStart), eeprom_(kLastWord + 1 - engine::kEepromStart) {}

// Marks words instead of counting them, so a word that two records carry is counted once in
// Figures(). Packets and their bytes do add up per record. Lines with any other action leave the
// report unchanged.
void MemoryReport::Add(std::string_view line, engine::LineAction action) {
    if (action != engine::LineAction::Send && action != engine::LineAction::SkipConfig &&
        action != engine::LineAction::SkipEeprom)
        return;
    const std::uint32_t first = engine::WordAddress(line);
    const std::uint32_t count = engine::HexPair(line, 2);
    // Only a sent record costs time on the line. Skipped configuration and EEPROM records still
    // mark their words below, so the report can tell what the file holds.
    if (action == engine::LineAction::Send) {
        ++packets_;
        // Five bytes go round the data, and the reply comes back: a record of 16 data bytes adds 5
        // + 16 + 2 = 23.
        packetBytes_ += 5u + count + kWriteReplyBytes;
    }
    // The rule has refused every record that runs from one region into
    // the next, so the start address tells where all its words go.
    for (std::uint32_t i = 0; i < count / 2; ++i) {
        // `count` is in bytes, two to a word. Between the program and EEPROM regions only the
        // configuration word is kept, and a later record's value replaces an earlier one.
        const std::uint32_t word = first + i;
        if (word < engine::kConfigStart)
            program_[word] = true;
        else if (word >= engine::kEepromStart)
            eeprom_[word - engine::kEepromStart] = true;
        else if (word == engine::kConfigWord)
            configWord_ = WordAt(line, i);
    }
}

// Worked out afresh from the flags at each call. The walk goes up through the addresses, so the
// order of records in the file does not matter.
MemoryFigures MemoryReport::Figures() const {
    MemoryFigures figures;
    for (std::uint32_t word = 0; word < program_.size(); ++word) {
        if (!program_[word])
            continue;
        ++figures.wordsUsed;
        // Words 0, 1, 2 and 5 give the ranges {0, 2} and {5, 5}, and from them the hole {3, 4}.
        if (!figures.written.empty() && figures.written.back().last + 1 == word)
            figures.written.back().last = word;
        else
            figures.written.push_back({word, word});
    }
    // Neighbouring ranges never touch, having been merged above, so each hole has at least one
    // word. Space before the first range or after the last is not a hole.
    for (std::size_t i = 1; i < figures.written.size(); ++i)
        figures.holes.push_back({figures.written[i - 1].last + 1, figures.written[i].first - 1});
    // Each marked word stands for one EEPROM byte, although it takes two bytes in the file.
    for (const bool held : eeprom_) figures.eepromBytes += held ? 1 : 0;
    figures.configWord = configWord_;
    figures.packets = packets_;
    figures.lineBytes = packetBytes_ + 2 + 2;  // the probe and the end command, each answered
    return figures;
}

// `baud` must not be zero. 1920 bytes at 19200 Bd take 1 s, to which the two reset pulses are
// added.
double MemoryReport::Seconds(unsigned baud) const {
    const std::chrono::duration<double> resets = 2 * engine::kResetPulse;
    return resets.count() + static_cast<double>(Figures().lineBytes) * 10.0 / baud;
}

void MemoryReport::Print(std::ostream& out, const std::optional<engine::Part>& part, bool eepromOn,
                         unsigned baud) const {
    const MemoryFigures f = Figures();
    if (part)
        out << "Against the " << part->name << ":\n"
            << "  program memory: " << f.wordsUsed << " of " << part->programWords
            << " words used (" << Percent(f.wordsUsed, part->programWords) << ")\n";
    else
        out << "No part was given (--part names the chip); the file holds:\n"
            << "  program memory: " << f.wordsUsed << " words used\n";
    out << "  written: " << Ranges(f.written) << "\n"
        << "  holes: " << Ranges(f.holes) << "\n"
        << "  configuration word " << Hex(engine::kConfigWord) << ": "
        << (f.configWord ? Hex(*f.configWord) + " in the file, never written"
                         : std::string("not in the file"))
        << "\n"
        << "  EEPROM: " << f.eepromBytes;
    if (part)
        out << " of " << part->eepromBytes;
    out << " byte" << (f.eepromBytes == 1 ? "" : "s") << " in the file, "
        << (f.eepromBytes == 0 ? "nothing to write"
            : eepromOn         ? "written"
                               : "not written (EEPROM writing is off)")
        << "\n";
    // Zero means that no time is wanted, and returning here also keeps Seconds() from dividing by
    // it.
    if (baud == 0)
        return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", Seconds(baud));
    out << "  time at " << baud << " Bd: about " << seconds << " s, for " << f.packets
        << " write packet" << (f.packets == 1 ? "" : "s") << " and the end command,\n"
        << "    two resets of " << engine::kResetPulse.count()
        << " ms and one probe; the chip's own write time comes on top\n";
}

}  // namespace tervolt::cli
