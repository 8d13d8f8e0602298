// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/hex_record.h"

#include <string>

#include "base/integer_reading.h"

namespace tervolt {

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
    return static_cast<std::uint8_t>(ReadInteger(std::string_view(text, len)));
}

std::uint32_t WordAddress(std::string_view line) {
    const std::uint32_t byteAddress = HexPair(line, 4) * 256u + HexPair(line, 6);
    return byteAddress / 2;
}

std::optional<Packet> BuildWritePacket(std::string_view line, bool eepromOn) {
    const std::uint32_t word = WordAddress(line);
    if (word >= kConfigStart && word < kEepromStart)
        return std::nullopt;
    if (word >= kEepromStart && !eepromOn)
        return std::nullopt;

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
    if (count % 2 != 0) {
        const std::uint8_t last = HexPair(line, 10 + 2u * (count - 1u));
        packet[4u + count] = last;
        checksum = static_cast<std::uint8_t>(checksum + last);
    }
    packet[4] = checksum;
    return packet;
}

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

// Types 02 and 04 move every later address; only a move to zero is harmless.
bool MovesAddressesAway(std::string_view line) {
    if (line.size() < 9 || line[7] != '0' || (line[8] != '2' && line[8] != '4'))
        return false;
    const std::size_t count = HexPair(line, 2);
    for (std::size_t k = 0; k < count; ++k)
        if (HexPair(line, 10 + 2 * k) != 0)
            return true;
    return false;
}

LineDecision Refusal(std::string problem, const std::string& text) {
    return {LineAction::Refuse, std::move(problem), "Hex file error !\n\r" + text};
}

}  // namespace

LineDecision DecideLine(std::string_view line, bool eepromOn, std::uint64_t lineNumber) {
    const std::string number = std::to_string(lineNumber);
    switch (ClassifyLine(line)) {
        case LineKind::Empty:
            return Refusal("empty line", "Empty line number " + number + " !");
        case LineKind::NoColon:
            return Refusal("does not begin with the colon",
                           "Line number " + number + " does not begin with the colon !");
        case LineKind::EndOfFile:
            return {LineAction::End, {}, {}};
        case LineKind::Other:
            if (MovesAddressesAway(line))
                return Refusal("addresses memory beyond 64 KB",
                               "Line number " + number + " addresses memory beyond 64 KB !");
            return {LineAction::PassOver, {}, {}};
        case LineKind::Data:
            break;
    }
    if (!ChecksumRight(line))
        return Refusal("wrong checksum", "Wrong checksum in line number " + number + " !");
    const std::uint32_t word = WordAddress(line);
    if (word >= kConfigStart && word < kEepromStart)
        return {LineAction::SkipConfig, {}, {}};
    if (word >= kEepromStart && !eepromOn)
        return {LineAction::SkipEeprom, {}, {}};
    return {LineAction::Send, {}, {}};
}

}  // namespace tervolt
