// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/hex_record.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/integer_reading.h"
#include "engine/texts.h"

namespace tervolt::engine {

// The two type digits sit at indexes 7 and 8, after the colon, the count and the address. A colon
// line too short to hold them comes back as Other, which DecideLine never trusts on its own:
// ChecksumRight has refused such a line before the kind is used.
LineKind ClassifyLine(std::string_view line) {
    if (line.empty())
        return LineKind::Empty;
    if (line[0] != ':')
        return LineKind::NoColon;
    if (line.size() < 9)
        return LineKind::Other;
    if (line[7] == '0' && line[8] == '0')
        return LineKind::Data;
    if (line[7] == '0' && line[8] == '1')
        return LineKind::EndOfFile;
    return LineKind::Other;
}

std::uint8_t HexPair(std::string_view line, std::size_t pos) {
    char text[3] = {'$', '\0', '\0'};
    std::size_t len = 1;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t index = pos - 1 + k;
        if (index >= line.size())
            break;
        text[len++] = line[index];
    }
    return static_cast<std::uint8_t>(base::ReadInteger(std::string_view(text, len)));
}

// The file addresses bytes and the chip words: address digits "0010" are byte 16, so word 8. An
// odd byte address rounds down, which is why WholeWords refuses it. The largest result is 0x7FFF
// and fits the packet's two address bytes.
std::uint32_t WordAddress(std::string_view line) {
    const std::uint32_t byteAddress = HexPair(line, 4) * 256u + HexPair(line, 6);
    return byteAddress / 2;
}

// Packet layout: command, word address high byte first, byte count, checksum, data. The file holds
// each word low byte first and the packet wants it high byte first, so data "3412" goes out as 12
// 34 with checksum 0x46. That sum covers the data bytes alone, unlike the record's own. Nothing is
// validated here; the line must already have passed DecideLine.
Packet BuildWritePacket(std::string_view line) {
    const std::uint32_t word = WordAddress(line);
    const std::uint8_t count = HexPair(line, 2);
    Packet packet(5u + count, 0);
    packet[0] = kWriteCommand;
    packet[1] = static_cast<std::uint8_t>(word / 256);
    packet[2] = static_cast<std::uint8_t>(word % 256);
    packet[3] = count;
    std::uint8_t checksum = 0;
    for (std::size_t i = 1; i <= count / 2u; ++i) {
        const std::uint8_t high = HexPair(line, 12 + 4 * (i - 1));
        const std::uint8_t low = HexPair(line, 10 + 4 * (i - 1));
        packet[5 + 2 * (i - 1)] = high;
        packet[6 + 2 * (i - 1)] = low;
        checksum = static_cast<std::uint8_t>(checksum + high + low);
    }
    // The loop covers whole pairs only. With a count of 3 it fills packet[5] and packet[6], and
    // the byte at position 14 goes to packet[7], the last slot.
    if (count % 2 != 0) {
        const std::uint8_t last = HexPair(line, 10 + 2u * (count - 1u));
        packet[4u + count] = last;
        checksum = static_cast<std::uint8_t>(checksum + last);
    }
    packet[4] = checksum;
    return packet;
}

// Adds up the pairs from the count through the checksum byte; a sound record sums to 0 modulo 256.
// For ":00000001FF" that is 1 + 255 = 256. The length test also assures the later field reads that
// the data the count promises is there. Characters after the checksum are ignored.
bool ChecksumRight(std::string_view line) {
    const std::size_t count = HexPair(line, 2);
    const std::size_t checksumAt = 10 + 2 * count;  // 1-based, like HexPair
    if (line.size() < checksumAt + 1)
        return false;
    unsigned sum = 0;
    for (std::size_t pos = 2; pos <= checksumAt; pos += 2) sum += HexPair(line, pos);
    return sum % 256 == 0;
}

namespace {

// A record line holds its record and nothing else but blanks: two records
// whose line break was lost would otherwise write only the first, and
// anything else there is text the file was never meant to hold.
bool OnlyBlanksAfterChecksum(std::string_view line) {
    const std::size_t recordLength = 11 + 2 * std::size_t{HexPair(line, 2)};
    for (std::size_t i = recordLength; i < line.size(); ++i)
        if (line[i] != ' ' && line[i] != '\t')
            return false;
    return true;
}

// Types 02 and 04 move every later address; only a move to zero is harmless.
bool MovesAddresses(std::string_view line) {
    const std::size_t count = HexPair(line, 2);
    for (std::size_t k = 0; k < count; ++k)
        if (HexPair(line, 10 + 2 * k) != 0)
            return true;
    return false;
}

bool OfType(std::string_view line, char type) {
    return line.size() >= 9 && line[7] == '0' && line[8] == type;
}

// Types 00 to 05 are all a HEX file for a 16-bit address space can hold;
// 03 and 05 (start addresses) mean nothing to a bootloader.
bool KnownType(std::string_view line) {
    return line.size() >= 9 && line[7] == '0' && line[8] >= '0' && line[8] <= '5';
}

// The bootloader writes whole words: an odd byte address would land on the
// word below, and an odd count would lose its last byte.
bool WholeWords(std::string_view line) {
    const unsigned byteAddress = HexPair(line, 4) * 256u + HexPair(line, 6);
    return byteAddress % 2 == 0 && HexPair(line, 2) % 2 == 0;
}

enum class Region { Program, Config, Eeprom };

// Each boundary word belongs to the region it starts.
Region RegionOf(std::uint32_t word) {
    if (word < kConfigStart)
        return Region::Program;
    return word < kEepromStart ? Region::Config : Region::Eeprom;
}

// Only the start address decides where a record goes, so one that runs on
// into the next region would write configuration words, or lose its EEPROM
// part to the skip of the configuration region. The region it runs into,
// when it does.
std::optional<Region> RegionRunInto(std::string_view line) {
    const std::uint32_t words = HexPair(line, 2) / 2u;
    if (words == 0)
        return std::nullopt;
    const std::uint32_t first = WordAddress(line);
    const Region last = RegionOf(first + words - 1);
    if (last == RegionOf(first))
        return std::nullopt;
    return last;
}

LineDecision Refused(std::string reason, const std::string& text) {
    return {LineAction::Refuse, base::Refusal{std::move(reason), kHexFileErrorHead + text}};
}

// The refusal whose box says "Line number N " and then what is wrong.
LineDecision LineRefusal(const std::string& reason, const std::string& number) {
    return Refused(reason, "Line number " + number + " " + reason + " !");
}

std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// An extended address record that moves the records after it: a segment
// (type 02) may keep them within 64 KB, so it is named for what it is.
LineDecision AddressMoveRefusal(std::string_view line, const std::string& number) {
    if (!OfType(line, '2'))
        return LineRefusal("addresses memory beyond 64 KB", number);
    std::string problem = "moves the records after it by extended segment address";
    if (HexPair(line, 2) == 2)
        problem += " " + Hex(HexPair(line, 10) * 256u + HexPair(line, 12), 4);
    return LineRefusal(problem, number);
}

// What a record from word `first` to `last` writes beyond `part`'s memory,
// in the words that follow "Line number N"; nothing when it fits.
std::optional<std::string> BeyondPart(std::uint32_t first, std::uint32_t last, const Part& part) {
    const std::string name(part.name);
    if (RegionOf(first) == Region::Program && last >= part.programWords)
        return "writes word " + Hex(std::max(first, part.programWords), 4) + ", beyond the " +
               name + "'s " + std::to_string(part.programWords) + " words of program memory";
    const std::uint32_t eepromEnd = kEepromStart + part.eepromBytes;
    if (RegionOf(first) == Region::Eeprom && last >= eepromEnd)
        return "writes EEPROM byte " + Hex(std::max(first, eepromEnd) - kEepromStart, 2) +
               ", beyond the " + name + "'s " + std::to_string(part.eepromBytes) +
               " bytes of EEPROM";
    return std::nullopt;
}

// What a record from word `first` to `last` writes that the chip has no
// room for: beyond the part named, or without one beyond what any part of
// the family has, or into the reserved words.
std::optional<std::string> OutsideLimits(std::uint32_t first, std::uint32_t last,
                                         const MemoryLimits& limits) {
    if (auto beyond = BeyondPart(first, last, limits.part ? *limits.part : FamilyBounds()))
        return beyond;
    for (const WordRange& reserved : limits.reserved)
        if (first <= reserved.last && last >= reserved.first)
            return "writes word " + Hex(std::max(first, reserved.first), 4) +
                   ", which the bootloader occupies";
    return std::nullopt;
}

// A data record whose checksum adds up: where its words go, if anywhere.
LineDecision DecideDataRecord(std::string_view line, bool eepromOn, const std::string& number,
                              const MemoryLimits& limits) {
    if (!WholeWords(line))
        return LineRefusal("does not hold whole words", number);
    if (const auto into = RegionRunInto(line))
        return LineRefusal(
            *into == Region::Eeprom ? "crosses into EEPROM" : "crosses the configuration words",
            number);
    const std::uint32_t first = WordAddress(line);
    const std::uint32_t words = HexPair(line, 2) / 2u;
    if (words != 0) {
        if (const auto outside = OutsideLimits(first, first + words - 1, limits))
            return Refused(*outside, "Line number " + number + " " + *outside);
    }
    switch (RegionOf(first)) {
        case Region::Config:
            return {LineAction::SkipConfig, {}};
        case Region::Eeprom:
            return {eepromOn ? LineAction::Send : LineAction::SkipEeprom, {}};
        case Region::Program:
            break;
    }
    return {LineAction::Send, {}};
}

}  // namespace

LineDecision DecideLine(std::string_view line, bool eepromOn, std::uint64_t lineNumber,
                        const MemoryLimits& limits) {
    const std::string number = std::to_string(lineNumber);
    const LineKind kind = ClassifyLine(line);
    if (kind == LineKind::Empty)
        return Refused("empty line", "Empty line number " + number + " !");
    if (kind == LineKind::NoColon)
        return Refused("does not begin with the colon",
                       "Line number " + number + " does not begin with the colon !");
    if (!ChecksumRight(line))
        return Refused("wrong checksum", "Wrong checksum in line number " + number + " !");
    if (!OnlyBlanksAfterChecksum(line))
        return Refused("characters after its checksum",
                       "Line number " + number + " has characters after its checksum !");
    if (kind == LineKind::EndOfFile)
        return {LineAction::End, {}};
    if (kind == LineKind::Other) {
        if (!KnownType(line))
            return Refused("unknown record type",
                           "Line number " + number + " has an unknown record type !");
        if ((OfType(line, '2') || OfType(line, '4')) && MovesAddresses(line))
            return AddressMoveRefusal(line, number);
        return {LineAction::PassOver, {}};
    }
    return DecideDataRecord(line, eepromOn, number, limits);
}

LineDecision FileRule::Decide(std::string_view line, bool eepromOn, std::uint64_t lineNumber) {
    if (endSeen_) {
        // Only data would be lost: anything else after the end record was
        // never read and stays harmless.
        if (ClassifyLine(line) != LineKind::Data)
            return {LineAction::AfterEnd, {}};
        return Refused("follows the end record",
                       "Line number " + std::to_string(lineNumber) + " follows the end record !");
    }
    LineDecision decision = DecideLine(line, eepromOn, lineNumber, limits_);
    if (decision.action == LineAction::End)
        endSeen_ = true;
    return decision;
}

std::optional<LineDecision> FileRule::Ended(std::uint64_t lines) const {
    if (lines == 0)
        return Refused("the file holds no line", "The file holds no line !");
    if (!endSeen_)
        return Refused("the file has no end record", "The file has no end record !");
    return std::nullopt;
}

}  // namespace tervolt::engine
