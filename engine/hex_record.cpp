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

}  // namespace tervolt
