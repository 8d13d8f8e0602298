// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// HEX lines as the bootloader needs them: which lines are accepted, and the
// write packet that carries one data record.
//
// File addresses are byte addresses, twice the PIC's word address, and each
// word is stored low byte first. Word addresses 0x2000..0x20FF hold the
// configuration and ID locations, which are never written; EEPROM data starts
// at word 0x2100 and is written only when the operator asks for it.
// Only the record type decides a line's kind. Addresses are 16-bit: an
// extended address record that moves them anywhere but zero is refused, as
// is a record of any type whose own checksum does not add up (one damaged
// type character would otherwise turn data into an end record), a line
// that holds anything but blanks after its record's checksum (two records
// whose line break was lost), a type no HEX file holds, a data record that
// is not whole words or that runs from one region into the next, and one
// beyond the memory of the part named or, without one, of every part of
// the family, so that nothing is ever written to the wrong place, from
// corrupted text, or to the configuration words.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/refusal.h"
#include "engine/part_table.h"

namespace tervolt::engine {

enum class LineKind { Empty, NoColon, Data, EndOfFile, Other };

LineKind ClassifyLine(std::string_view line);

inline constexpr std::uint8_t kProbeCommand = 0xEA;
inline constexpr std::uint8_t kProbeReply = 0xEB;
inline constexpr std::uint8_t kWriteCommand = 0xE3;
inline constexpr std::uint8_t kWriteReply1 = 0xE7;
inline constexpr std::uint8_t kWriteReply2 = 0xE4;
inline constexpr std::uint8_t kEndCommand = 0xED;
inline constexpr std::uint8_t kEndReply = 0xE4;

inline constexpr std::uint32_t kConfigStart = 0x2000;  // word addresses
inline constexpr std::uint32_t kEepromStart = 0x2100;

using Packet = std::vector<std::uint8_t>;

// The two characters at 1-based position `pos`, read as "$" + pair under the
// integer rule; positions past the end of the line hold no character.
std::uint8_t HexPair(std::string_view line, std::size_t pos);

// Word address of a data record (byte address div 2).
std::uint32_t WordAddress(std::string_view line);

// The write packet for a data record that DecideLine sends: E3, word
// address high, low, LL, checksum of the data bytes, then LL div 2 words high
// byte first. Which records go out is DecideLine's alone; this only lays out
// the bytes. A record longer than the bootloader's usual 36 data bytes is
// still sent whole. With an odd LL the packet still has LL + 5 bytes: its
// last position holds the record's last data byte, counted in the checksum
// (DecideLine refuses such a record before it gets here).
Packet BuildWritePacket(std::string_view line);

// True when the record's checksum, the pair right after the LL data
// bytes its count promises, makes the record's bytes add up to 0 modulo 256.
// A line too short to hold that pair has no right checksum.
bool ChecksumRight(std::string_view line);

// What the download does with one line: the single rule shared by the
// pre-flight check, the writing pass and the dry run, so they never disagree.
enum class LineAction {
    Send,        // a data record that goes out as a write packet
    SkipConfig,  // a data record in the configuration region: never sent
    SkipEeprom,  // EEPROM data while EEPROM writing is off
    PassOver,    // another record type: nothing sent, no error
    End,         // the end-of-file record: writing stops after it
    Refuse,      // a format error: the download stops at this line
    AfterEnd,    // a line after the end record, no data record: never read by the writing pass
};

struct LineDecision {
    LineAction action = LineAction::PassOver;
    // For a refusal: what is wrong, in a few words ("empty line"), and the
    // operator's box, "Hex file error !" and the line's own text.
    base::Refusal refusal;
};

// Word addresses from `first` to `last`, both included.
struct WordRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;

    friend bool operator==(const WordRange&, const WordRange&) = default;
};

// What the chip has room for, when the operator says: the part's program
// memory and EEPROM, and the program words the bootloader itself occupies
// (they differ by bootloader build, so there is no default). A record
// beyond the part or into the reserved words would be lost or would
// overwrite the bootloader, which no later download could then repair.
// A bootloader may hold more than one range (its entry at the reset vector
// and its body at the top), so the reserves are a list. With no part, the
// family's bounds hold (FamilyBounds); with no reserve, no word is reserved.
struct MemoryLimits {
    std::optional<Part> part = {};
    std::vector<WordRange> reserved = {};

    friend bool operator==(const MemoryLimits&, const MemoryLimits&) = default;
};

// Decides line `lineNumber` (from 1), with EEPROM writing on or off, within
// `limits`.
LineDecision DecideLine(std::string_view line, bool eepromOn, std::uint64_t lineNumber,
                        const MemoryLimits& limits = {});

// What the file must hold as a whole, beyond each line's own rule: an end
// record, and no data record after it. A file cut short by a copy
// or a full disk has no end record, and `cat boot.hex app.hex` puts records
// after it; either would write part of a program and still end "All OK !".
// The file check and the dry run each feed one of these every line in
// order, so they refuse the same files at the same lines.
class FileRule {
public:
    explicit FileRule(MemoryLimits limits = {}) : limits_(std::move(limits)) {}
    // Decides line `lineNumber` (from 1), the lines before it having been
    // decided here too.
    LineDecision Decide(std::string_view line, bool eepromOn, std::uint64_t lineNumber);
    // Once the text has ended after `lines` lines: a refusal when the file
    // holds no line or never reached its end record.
    std::optional<LineDecision> Ended(std::uint64_t lines) const;

private:
    MemoryLimits limits_;
    bool endSeen_ = false;
};

}  // namespace tervolt::engine
