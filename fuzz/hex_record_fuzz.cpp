// SPDX-License-Identifier: GPL-2.0-or-later
// Any byte string as one HEX line: classifying it, deciding it with the
// EEPROM box either way and building its write packet must never read past
// the line, and the packet must agree with a plain reading of the record's
// fields.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/hex_record.h"
#include "fuzz/fuzz_check.h"

namespace {

int Digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The pair at 1-based position `pos`: hex digits read until the first that
// is not one; characters past the end of the line do not exist.
unsigned Pair(std::string_view line, std::size_t pos) {
    unsigned value = 0;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::size_t index = pos - 1 + k;
        if (index >= line.size())
            break;
        const int d = Digit(line[index]);
        if (d < 0)
            break;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return value;
}

void CheckPacket(std::string_view line) {
    const auto p = tervolt::engine::BuildWritePacket(line);
    const unsigned word = (Pair(line, 4) * 256 + Pair(line, 6)) / 2;
    FUZZ_CHECK(word < 0x8000);
    FUZZ_CHECK(tervolt::engine::WordAddress(line) == word);

    const unsigned count = Pair(line, 2);
    FUZZ_CHECK(p.size() == 5 + count);
    FUZZ_CHECK(p[0] == 0xE3);
    FUZZ_CHECK(p[1] == word / 256 && p[2] == word % 256);
    FUZZ_CHECK(p[3] == count);
    unsigned sum = 0;
    for (std::size_t i = 5; i < p.size(); ++i) sum += p[i];
    FUZZ_CHECK(p[4] == (sum & 0xFF));
    // Word i travels high byte first.
    for (unsigned i = 0; i < count / 2; ++i) {
        FUZZ_CHECK(p[5 + 2 * i] == Pair(line, 12 + 4 * i));
        FUZZ_CHECK(p[6 + 2 * i] == Pair(line, 10 + 4 * i));
    }
    if (count % 2 != 0)
        FUZZ_CHECK(p[4 + count] == Pair(line, 10 + 2 * (count - 1)));
}

// The one decision agrees with the kind and with the memory map: a record
// with a wrong checksum is refused whatever its type, a line taken holds
// nothing but blanks after its record, a data record that is not refused
// lies within the memory of the family's largest part and is sent exactly
// when its region is program memory, or EEPROM data with EEPROM writing on,
// and every refusal carries its box.
void CheckDecision(std::string_view line, bool eepromOn) {
    using tervolt::engine::LineAction;
    using tervolt::engine::LineKind;
    const auto d = tervolt::engine::DecideLine(line, eepromOn, 1);
    const LineKind kind = tervolt::engine::ClassifyLine(line);
    const std::string box = d.refusal.box.value_or("");
    FUZZ_CHECK((d.action == LineAction::Refuse) == !box.empty());
    FUZZ_CHECK(box.empty() || box.rfind("Hex file error !\n\r", 0) == 0);
    if (kind == LineKind::Empty || kind == LineKind::NoColon ||
        !tervolt::engine::ChecksumRight(line))
        FUZZ_CHECK(d.action == LineAction::Refuse);
    if (kind == LineKind::EndOfFile)
        FUZZ_CHECK(d.action == LineAction::End || d.action == LineAction::Refuse);
    if (d.action != LineAction::Refuse)
        for (std::size_t i = 11 + 2 * std::size_t{Pair(line, 2)}; i < line.size(); ++i)
            FUZZ_CHECK(line[i] == ' ' || line[i] == '\t');
    if (kind == LineKind::Data && d.action != LineAction::Refuse) {
        // What goes out is whole words, all in one region.
        const unsigned count = Pair(line, 2);
        FUZZ_CHECK(count % 2 == 0 && Pair(line, 6) % 2 == 0);
        const unsigned first = (Pair(line, 4) * 256 + Pair(line, 6)) / 2;
        auto region = [](unsigned word) { return word < 0x2000 ? 0 : word < 0x2100 ? 1 : 2; };
        FUZZ_CHECK(count == 0 || region(first) == region(first + count / 2 - 1));
        FUZZ_CHECK(count == 0 || first + count / 2 - 1 < 0x2100 + 256);
        const LineAction expected = region(first) == 1                ? LineAction::SkipConfig
                                    : region(first) == 2 && !eepromOn ? LineAction::SkipEeprom
                                                                      : LineAction::Send;
        FUZZ_CHECK(d.action == expected);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    using tervolt::engine::LineKind;
    CheckDecision(line, false);
    CheckDecision(line, true);
    const LineKind kind = tervolt::engine::ClassifyLine(line);
    if (line.empty()) {
        FUZZ_CHECK(kind == LineKind::Empty);
        return 0;
    }
    if (line[0] != ':') {
        FUZZ_CHECK(kind == LineKind::NoColon);
        return 0;
    }
    const bool typeZero = line.size() >= 9 && line[7] == '0';
    FUZZ_CHECK((kind == LineKind::Data) == (typeZero && line[8] == '0'));
    FUZZ_CHECK((kind == LineKind::EndOfFile) == (typeZero && line[8] == '1'));
    if (kind != LineKind::Data) {
        FUZZ_CHECK(kind == LineKind::Other || kind == LineKind::EndOfFile);
        return 0;
    }
    CheckPacket(line);
    return 0;
}
