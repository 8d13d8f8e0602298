// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/hex_record.h"
#include "engine/line_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <optional>
#include <string>
#include <vector>

namespace tervolt::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One line and the kind it must be given. The kind says nothing about whether the line is valid;
// DecideLine judges that.
struct ClassifyCase {
    std::string line;
    LineKind kind;
};

// The quotes make an empty line or a leading blank visible in a failure message.
void PrintTo(const ClassifyCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class Classify : public testing::TestWithParam<ClassifyCase> {};

// The colon must be the very first character, and the type is the two characters at indexes 7 and
// 8, after the colon, the count pair and four address digits. In ":00000001" those are "01", the
// end record.
TEST_P(Classify, LooksOnlyAtTheColonAndTheRecordType) {
    EXPECT_EQ(ClassifyLine(GetParam().line), GetParam().kind);
}

// The near misses matter most. ":000000101" holds "10" at the type position, and the "01" one
// place further on must not count. A colon after a blank or at the end of the line is no colon at
// all, and a type whose second digit is a letter, as in "0A", is Other.
INSTANTIATE_TEST_SUITE_P(
    Lines, Classify,
    testing::Values(ClassifyCase{.line = "", .kind = LineKind::Empty},
                    ClassifyCase{.line = "x", .kind = LineKind::NoColon},
                    ClassifyCase{.line = " :10000000", .kind = LineKind::NoColon},
                    ClassifyCase{.line = "10000000:", .kind = LineKind::NoColon},
                    ClassifyCase{.line = ":", .kind = LineKind::Other},
                    // Fewer than 9 characters: the type position holds nothing.
                    ClassifyCase{.line = ":0000000", .kind = LineKind::Other},
                    ClassifyCase{.line = ":00000000", .kind = LineKind::Data},
                    ClassifyCase{.line = ":10000000FFFF", .kind = LineKind::Data},
                    // A bad checksum, still a data record.
                    ClassifyCase{.line = ":0400000001020304FF", .kind = LineKind::Data},
                    ClassifyCase{.line = ":00000001", .kind = LineKind::EndOfFile},
                    ClassifyCase{.line = ":00000001FF", .kind = LineKind::EndOfFile},
                    ClassifyCase{.line = ":020000040000FA", .kind = LineKind::Other},
                    ClassifyCase{.line = ":020000021000EC", .kind = LineKind::Other},
                    ClassifyCase{.line = ":000000101", .kind = LineKind::Other},
                    ClassifyCase{.line = ":0000000A", .kind = LineKind::Other}));

TEST(ClassifyLine, NeverLooksPastTheEndOfTheLine) {
    // The characters after the view would make it a data record.
    const std::string backing = ":00000000FF";
    // The view has eight characters, so it holds just the first type digit. Reading one further
    // would find a '0' in the backing string, complete type 00 and turn the answer into Data.
    EXPECT_EQ(ClassifyLine(std::string_view(backing).substr(0, 8)), LineKind::Other);
}

// A record line and the complete packet it must become, compared byte for byte.
struct PacketCase {
    const char* name;
    std::string line;
    Bytes packet;
};

void PrintTo(const PacketCase& c, std::ostream* os) {
    *os << c.name;
}

class WritePacket : public testing::TestWithParam<PacketCase> {};

// The packet is 0xE3, the word address high byte then low byte, the count, the data sum modulo
// 256, and the data with the bytes of each word swapped. For ":020010008A01E3" byte address 0x0010
// becomes word 0x0008, the sum is 0x8A + 0x01 = 0x8B, and the data goes out as 01 8A.
TEST_P(WritePacket, HasExactBytes) {
    EXPECT_EQ(BuildWritePacket(GetParam().line), GetParam().packet);
}

// Malformed lines still give a packet here, because the builder refuses nothing. A pair is read up
// to its first bad digit: "1G" gives 0x01 and "G1" gives 0. In the address "Z010" the pair "Z0"
// gives 0 and "10" gives 0x10, hence word 0x0008. A lone last digit counts as a low digit, so
// "12A" gives 0x12 and 0x0A with the sum 0x1C. In ChecksumWraps the sum 0x1FE is cut to 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Records, WritePacket,
    testing::Values(
        PacketCase{.name = "FourBytesAtZero",
                   .line = ":0400000001020304F2",
                   .packet = Bytes{0xE3, 0x00, 0x00, 0x04, 0x0A, 0x02, 0x01, 0x04, 0x03}},
        PacketCase{.name = "WordsTravelHighByteFirst",
                   .line = ":020010008A01E3",
                   .packet = Bytes{0xE3, 0x00, 0x08, 0x02, 0x8B, 0x01, 0x8A}},
        PacketCase{.name = "ChecksumWraps",
                   .line = ":02000000FFFF00",
                   .packet = Bytes{0xE3, 0, 0, 0x02, 0xFE, 0xFF, 0xFF}},
        PacketCase{.name = "OddByteAddressLosesLowBit",
                   .line = ":020011008A01E3",
                   .packet = Bytes{0xE3, 0x00, 0x08, 0x02, 0x8B, 0x01, 0x8A}},
        PacketCase{.name = "EmptyRecord",
                   .line = ":0012340000",
                   .packet = Bytes{0xE3, 0x09, 0x1A, 0x00, 0x00}},
        PacketCase{.name = "LowerCaseDigits",
                   .line = ":02001000ab0c00",
                   .packet = Bytes{0xE3, 0x00, 0x08, 0x02, 0xB7, 0x0C, 0xAB}},
        // The checksum is the decision's business (DecideLine), not the packet's.
        PacketCase{.name = "OwnChecksumNotLookedAt",
                   .line = ":0400000001020304FF",
                   .packet = Bytes{0xE3, 0x00, 0x00, 0x04, 0x0A, 0x02, 0x01, 0x04, 0x03}},
        PacketCase{.name = "BadDigitsReadUpToThem",
                   .line = ":020000001GG1",
                   .packet = Bytes{0xE3, 0, 0, 0x02, 0x01, 0x00, 0x01}},
        PacketCase{.name = "BadAddressDigits",
                   .line = ":02Z01000AABB00",
                   .packet = Bytes{0xE3, 0x00, 0x08, 0x02, 0x65, 0xBB, 0xAA}},
        // Addresses at the ends of the regions.
        PacketCase{.name = "LastProgramWord",
                   .line = ":023FFE00AABB00",
                   .packet = Bytes{0xE3, 0x1F, 0xFF, 0x02, 0x65, 0xBB, 0xAA}},
        PacketCase{.name = "LastProgramWordOddAddress",
                   .line = ":023FFF00AABB00",
                   .packet = Bytes{0xE3, 0x1F, 0xFF, 0x02, 0x65, 0xBB, 0xAA}},
        PacketCase{.name = "FirstEepromWord",
                   .line = ":024200001100AB",
                   .packet = Bytes{0xE3, 0x21, 0x00, 0x02, 0x11, 0x00, 0x11}},
        PacketCase{.name = "TopOfAddressSpace",
                   .line = ":02FFFF000102FC",
                   .packet = Bytes{0xE3, 0x7F, 0xFF, 0x02, 0x03, 0x02, 0x01}},
        // Odd count: LL + 5 bytes, the last data byte placed last and counted.
        PacketCase{.name = "OddCountKeepsLastByte",
                   .line = ":03000000112233AA",
                   .packet = Bytes{0xE3, 0, 0, 0x03, 0x66, 0x22, 0x11, 0x33}},
        PacketCase{.name = "SingleByte",
                   .line = ":010010007F70",
                   .packet = Bytes{0xE3, 0x00, 0x08, 0x01, 0x7F, 0x7F}},
        // Data field shorter than LL: missing characters read as nothing.
        PacketCase{.name = "ShortDataField",
                   .line = ":0400000001",
                   .packet = Bytes{0xE3, 0, 0, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00}},
        PacketCase{.name = "HalfAPairAtTheEnd",
                   .line = ":0200000012A",
                   .packet = Bytes{0xE3, 0, 0, 0x02, 0x1C, 0x0A, 0x12}},
        PacketCase{.name = "NoDataAtAll",
                   .line = ":02123400",
                   .packet = Bytes{0xE3, 0x09, 0x1A, 0x02, 0x00, 0x00, 0x00}}));

// A line of LL data bytes 00, 01, 02, ... at byte address `address`.
std::string RecordOf(unsigned count, unsigned address) {
    // The text takes nine characters and the terminator as long as count fits in two hex digits
    // and address in four, so callers must keep to 0xFF and 0xFFFF.
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", count, address);
    std::string line = head;
    for (unsigned k = 0; k < count; ++k) {
        char pair[3];
        // The mask keeps the value at two digits, which is what the three-character buffer can
        // hold.
        std::snprintf(pair, sizeof pair, "%02X", k & 0xFF);
        line += pair;
    }
    // The last pair is not worked out from the record. BuildWritePacket does not look at it, but
    // DecideLine does, so a line meant for that goes through Summed first.
    return line + "00";
}

// The packet that line RecordOf(count, address) must give.
Bytes ExpectedPacket(unsigned count, unsigned word) {
    // Takes a word address, half of the byte address RecordOf takes: 0x0100 there is 0x0080 here.
    // The fifth byte is left 0 until the sum is known.
    Bytes p{0xE3, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word),
            static_cast<std::uint8_t>(count), 0};
    std::uint8_t sum = 0;
    // Walks whole pairs, so count must be even; the last byte of an odd count would be missing
    // from both the data and the sum.
    for (unsigned k = 0; k + 1 < count; k += 2) {
        // Data byte k has the value k, so the pair k, k + 1 goes out as k + 1, k.
        p.push_back(static_cast<std::uint8_t>(k + 1));
        p.push_back(static_cast<std::uint8_t>(k));
        // Adds both bytes of the pair, k and k + 1, and keeps the low eight bits. For 36 bytes, 0
        // to 35, the total is 630, or 0x276, so the packet carries 0x76.
        sum = static_cast<std::uint8_t>(sum + 2 * k + 1);
    }
    p[4] = sum;
    return p;
}

// A record must go out as one packet of count + 5 bytes, neither cut nor split: 41 bytes for 36
// data bytes, 259 for 254.
TEST(WritePacketLength, RecordsLongerThan36DataBytesAreSentWhole) {
    for (unsigned count : {36u, 38u, 40u, 64u, 254u}) {
        // Adds the count to the message of a failure inside the loop, which would otherwise not
        // say which length went wrong.
        SCOPED_TRACE(count);
        const Packet packet = BuildWritePacket(RecordOf(count, 0x0100));
        EXPECT_EQ(packet.size(), count + 5);
        EXPECT_EQ(packet, ExpectedPacket(count, 0x0080));
    }
}

TEST(WritePacketRegion, RecordRunningIntoTheConfigurationRegionNeverReachesThePacket) {
    // Words 0x1FF8 to 0x2007: the packet goes by the start address alone,
    // which is why DecideLine refuses such a record before one is built.
    EXPECT_EQ(BuildWritePacket(RecordOf(0x20, 0x3FF0)), ExpectedPacket(0x20, 0x1FF8));
}

// RecordOf's line with the record checksum that makes it add up.
std::string Summed(std::string line) {
    // Cuts off the last two characters, so the line passed in must already end in a checksum pair,
    // as RecordOf's lines do.
    line.resize(line.size() - 2);
    unsigned sum = 0;
    // The positions given to HexPair count from 1: the colon is 1 and the count pair starts at 2.
    // That is why the bound is pos + 1 <= size, which still lets the last pair in.
    for (std::size_t pos = 2; pos + 1 <= line.size(); pos += 2) sum += HexPair(line, pos);
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", (0x100 - sum % 256) % 256);
    // The outer modulo turns 0x100 into 0 when the sum is already a multiple of 256; without it
    // the value would need three digits. For two data bytes 00 01 at 0x3FF8 the sum is 02 + 3F +
    // F8 + 00 + 01 = 0x13A, so the checksum is 0x100 - 0x3A = 0xC6.
    return line + pair;
}

TEST(DecideLineRegion, EveryWordAroundTheConfigurationRegionByItsStartAddress) {
    // Covers words 0x1FFC to 0x2103 one at a time: the last four program words, the whole
    // configuration region and the first four EEPROM words. The step is 2 because an odd byte
    // address would be refused as not holding whole words.
    for (unsigned address = 0x3FF8; address < 0x4208; address += 2) {
        const unsigned word = address / 2;
        // The configuration region is half open: 0x20FF is its last word and 0x2100 already
        // belongs to EEPROM.
        const bool config = word >= 0x2000 && word < 0x2100;
        const bool eeprom = word >= 0x2100;
        // The checksum has to be right, since DecideLine refuses a wrong one even in a record it
        // would skip.
        const std::string line = Summed(RecordOf(2, address));
        const LineAction on = config ? LineAction::SkipConfig : LineAction::Send;
        // The EEPROM switch changes the answer for EEPROM words alone. Configuration words are
        // skipped with it on or off, and program words are sent either way.
        const LineAction off = config   ? LineAction::SkipConfig
                               : eeprom ? LineAction::SkipEeprom
                                        : LineAction::Send;
        EXPECT_EQ(DecideLine(line, true, 1).action, on) << line;
        EXPECT_EQ(DecideLine(line, false, 1).action, off) << line;
    }
}

TEST(WritePacketBounds, NeverReadsPastTheEndOfTheLine) {
    // The view ends after data byte 0; the characters behind it in memory are
    // hex digits that must not be picked up.
    const std::string backing = ":040000000102030405F2";
    // Eleven characters are the nine of the head and one data pair, ":0400000001". Reading on
    // would pick up 02 as the high byte of the first word, where the packet must hold 0.
    const std::string_view line = std::string_view(backing).substr(0, 11);
    EXPECT_EQ(BuildWritePacket(line), (Bytes{0xE3, 0, 0, 0x04, 0x01, 0x00, 0x01, 0x00, 0x00}));
    // A count promising far more than the line holds: the packet is still
    // LL + 5 bytes, zeros where the line has run out.
    const std::string longBacking = ":FF0000000102030405060708090A0B0C0D0E0F";
    // Thirteen characters leave two data bytes, 01 and 02, under a count of 255. The packet is 260
    // bytes: the sum 0x03, the word as 02 01, and zeros for the 253 bytes the line does not have.
    const Packet packet = BuildWritePacket(std::string_view(longBacking).substr(0, 13));
    Bytes expected(5 + 0xFF, 0);
    expected[0] = 0xE3;
    expected[3] = 0xFF;
    expected[4] = 0x03;
    expected[5] = 0x02;
    expected[6] = 0x01;
    EXPECT_EQ(packet, expected);
}

// The packet is the same as for this record on its own, word 0x0008: the builder works from one
// line and carries no upper address over. DecideLine therefore has to refuse a non-zero extended
// address, as its table below expects.
TEST(WritePacket, RecordsAfterAnExtendedAddressKeepTheirOwnAddress) {
    EXPECT_EQ(ClassifyLine(":020000040001F9"), LineKind::Other);
    EXPECT_EQ(BuildWritePacket(":020010008A01E3"),
              (Bytes{0xE3, 0x00, 0x08, 0x02, 0x8B, 0x01, 0x8A}));
}

// One line with the EEPROM switch and the decision it must get. The box is compared as a whole,
// line breaks included, so a changed wording fails here.
struct DecideCase {
    const char* name;
    std::string line;
    bool eepromOn;
    LineAction action;
    std::string box;  // only for refusals
};

// The one rule the pre-flight check, the writing pass and the dry run share.
TEST(DecideLine, ActionAndBoxForEveryKindOfLine) {
    // Where a line has more than one fault, the table fixes which is reported. The checksum comes
    // before the type: in ":0400000101020304F2" the bytes add up to 0x101, so a data record with a
    // damaged type is refused and not taken for the end record. ":01000000F0F" would add up to
    // 0x100 if its lone F were read as 0x0F, yet an incomplete pair is still wrong. The EEPROM
    // byte in a box is the word minus 0x2100: byte address 0xFFFC is word 0x7FFE, which gives
    // 0x5EFE.
    const std::vector<DecideCase> cases = {
        {.name = "data record",
         .line = ":0400000001020304F2",
         .eepromOn = false,
         .action = LineAction::Send,
         .box = ""},
        {.name = "lower-case checksum",
         .line = ":02001000ab0c37",
         .eepromOn = false,
         .action = LineAction::Send,
         .box = ""},
        {.name = "empty record",
         .line = ":00123400BA",
         .eepromOn = false,
         .action = LineAction::Send,
         .box = ""},
        {.name = "configuration word",
         .line = ":02400E00FF3F72",
         .eepromOn = true,
         .action = LineAction::SkipConfig,
         .box = ""},
        {.name = "EEPROM data, writing on",
         .line = ":024200001100AB",
         .eepromOn = true,
         .action = LineAction::Send,
         .box = ""},
        {.name = "EEPROM data, writing off",
         .line = ":024200001100AB",
         .eepromOn = false,
         .action = LineAction::SkipEeprom,
         .box = ""},
        {.name = "end record",
         .line = ":00000001FF",
         .eepromOn = false,
         .action = LineAction::End,
         .box = ""},
        {.name = "zero extended linear address",
         .line = ":020000040000FA",
         .eepromOn = false,
         .action = LineAction::PassOver,
         .box = ""},
        {.name = "zero extended segment address",
         .line = ":020000020000FC",
         .eepromOn = false,
         .action = LineAction::PassOver,
         .box = ""},
        {.name = "start address record",
         .line = ":0400000300003800C1",
         .eepromOn = false,
         .action = LineAction::PassOver,
         .box = ""},
        {.name = "linear start address record",
         .line = ":0400000500003800BF",
         .eepromOn = false,
         .action = LineAction::PassOver,
         .box = ""},
        {.name = "ends on the last program word",
         .line = ":203FE000" + std::string(64, '0') + "C1",
         .eepromOn = false,
         .action = LineAction::Send,
         .box = ""},
        {.name = "empty line",
         .line = "",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rEmpty line number 7 !"},
        {.name = "no colon",
         .line = "0400000001020304F2",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 does not begin with the colon !"},
        {.name = "wrong checksum",
         .line = ":0400000001020304FF",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "wrong checksum of a skipped record",
         .line = ":02400E00FF3F00",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "checksum missing",
         .line = ":0400000001020304",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "data field shorter than its count",
         .line = ":04000000010200F9",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "end record with a wrong checksum",
         .line = ":0000000100",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "data record whose type character turned into 1",
         .line = ":0400000101020304F2",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "checksum pair missing its last digit",
         .line = ":01000000F0F",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "too short to have a type",
         .line = ":0000000",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rWrong checksum in line number 7 !"},
        {.name = "record type 06",
         .line = ":00000006FA",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 has an unknown record type !"},
        {.name = "record type that is no hex number",
         .line = ":0000000G00",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 has an unknown record type !"},
        {.name = "odd byte address",
         .line = ":0400010001020304F1",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 does not hold whole words !"},
        {.name = "odd byte count",
         .line = ":03000000010203F7",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 does not hold whole words !"},
        {.name = "program memory into the configuration words",
         .line = ":203FF800" + std::string(64, '0') + "A9",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 crosses the configuration words !"},
        {.name = "configuration words into EEPROM, EEPROM on",
         .line = ":2041F000" + std::string(64, '0') + "AF",
         .eepromOn = true,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 crosses into EEPROM !"},
        {.name = "non-zero extended linear address",
         .line = ":020000040001F9",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 addresses memory beyond 64 KB !"},
        {.name = "extended segment address 0x2000",
         .line = ":020000022000DC",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 moves the records after it by extended "
                "segment address 0x2000 !"},
        {.name = "extended segment address that stays within 64 KB",
         .line = ":020000020100FB",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 moves the records after it by extended "
                "segment address 0x0100 !"},
        {.name = "blanks after the checksum",
         .line = ":0400000001020304F2 \t ",
         .eepromOn = false,
         .action = LineAction::Send,
         .box = ""},
        {.name = "two records whose line break was lost",
         .line = ":0400000001020304F2:0400040005060708DE",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 has characters after its checksum !"},
        {.name = "characters after the checksum",
         .line = ":0400000001020304F2XYZ",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 has characters after its checksum !"},
        {.name = "a character after blanks after the checksum",
         .line = ":0400000001020304F2  \tx",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 has characters after its checksum !"},
        {.name = "characters after the end record",
         .line = ":00000001FF:00000001FF",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 has characters after its checksum !"},
        {.name = "characters after a record passed over",
         .line = ":020000040000FA0",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 has characters after its checksum !"},
        // Without a part named, no PIC16F87x has EEPROM beyond 256 bytes.
        {.name = "the family's last EEPROM byte",
         .line = ":0243FE00AA0013",
         .eepromOn = true,
         .action = LineAction::Send,
         .box = ""},
        {.name = "EEPROM from word 0x2200",
         .line = ":02440000AA0010",
         .eepromOn = true,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes EEPROM byte 0x100, beyond the PIC16F87x "
                "family's 256 bytes of EEPROM"},
        {.name = "the family's last EEPROM byte and one more, EEPROM off",
         .line = ":0443FE00AA00BB0056",
         .eepromOn = false,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes EEPROM byte 0x100, beyond the PIC16F87x "
                "family's 256 bytes of EEPROM"},
        {.name = "runs past byte 0xFFFF",
         .line = ":08FFFC000102030405060708D9",
         .eepromOn = true,
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes EEPROM byte 0x5EFE, beyond the "
                "PIC16F87x family's 256 bytes of EEPROM"},
    };
    for (const auto& c : cases) {
        // The line number is just passed through to the text, so the 7 here is the 7 in the
        // expected boxes.
        const LineDecision d = DecideLine(c.line, c.eepromOn, 7);
        EXPECT_EQ(d.action, c.action) << c.name;
        // A decision without a box compares equal to the empty string, which is what the cases
        // that are not refusals hold.
        EXPECT_EQ(d.refusal.box.value_or(""), c.box) << c.name;
        // A refusal must give a reason as well as a box, and the other actions must leave the
        // reason empty.
        EXPECT_EQ(d.refusal.reason.empty(), c.action != LineAction::Refuse) << c.name;
    }
}

TEST(DecideLine, TheChecksumIsTheOneTheCountPointsAt) {
    // After the pair the count points at, only blanks may follow.
    EXPECT_EQ(DecideLine(":0400000001020304F2\t ", false, 1).action, LineAction::Send);
    // The pair at the end of this line is the same F2 as the right checksum, so a check that took
    // the last two characters would accept it. The count of 4 puts the checksum one pair earlier,
    // and the second F2 is surplus.
    EXPECT_EQ(DecideLine(":0400000001020304F2F2", false, 1).action, LineAction::Refuse);
    // The longest record, 255 data bytes, is 521 characters.
    std::string longest = RecordOf(255, 0);
    // Drops the pair RecordOf ended with, to make room for a checksum that adds up.
    longest.resize(longest.size() - 2);
    // Starts with the count byte; address and type are zero and add nothing. The data adds 0 + 1 +
    // ... + 254 = 32385, which makes 32640, or 0x7F80, so the checksum is 0x80.
    unsigned sum = 0xFF;
    for (unsigned k = 0; k < 255; ++k) sum += k;
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", (0x100 - sum % 256) % 256);
    longest += pair;
    // Fatal, because the two checks after it mean little unless the line has exactly the greatest
    // length allowed.
    ASSERT_EQ(longest.size(), kLongestRecord);
    EXPECT_TRUE(ChecksumRight(longest));
    // Changes the last digit to one that is sure to differ, here 0x80 to 0x81, so a single wrong
    // digit at the far end of the longest line must be noticed.
    longest.back() = longest.back() == '0' ? '1' : '0';
    EXPECT_FALSE(ChecksumRight(longest));
}

// A data record of `words` words (each 0x3FFF) from word address `word`.
std::string WordsRecord(std::uint32_t word, unsigned words) {
    // Hex files address bytes and a word is two of them, so word 0x2007 becomes address 0x400E.
    const unsigned address = word * 2;
    // Adds the count and both address bytes; the type is 00 and adds nothing. The count has two
    // digits in the line, so words must not exceed 127.
    unsigned sum = words * 2 + (address >> 8) + (address & 0xFF);
    char head[16];
    std::snprintf(head, sizeof head, ":%02X%04X00", words * 2, address);
    std::string line = head;
    for (unsigned i = 0; i < words; ++i) {
        // The word 0x3FFF stands low byte first in the file, hence FF before 3F.
        line += "FF3F";
        sum += 0xFF + 0x3F;
    }
    char checksum[4];
    // One word at 0x2007 sums to 02 + 40 + 0E + FF + 3F = 0x18E, so the checksum is 0x100 - 0x8E =
    // 0x72, giving the same line as the configuration word case of the table above.
    std::snprintf(checksum, sizeof checksum, "%02X", (0x100 - sum % 0x100) % 0x100);
    return line + checksum;
}

// A part and a reserve are one more input to the same rule; the refusal
// names the first word that does not fit.
TEST(DecideLine, MemoryLimitsRefuseWhatTheChipHasNoRoomFor) {
    // The dereference needs the name to be known, as FindPart gives an empty result otherwise. The
    // PartTable test below looks up both of these names.
    const Part p873a = *FindPart("PIC16F873A");
    const Part p870 = *FindPart("PIC16F870");
    // Both ends belong to the range: 0x1F80 and 0x1FFF are refused, and 0x1F7F is the last word
    // that may be written below it.
    const WordRange boot{0x1F80, 0x1FFF};
    struct Case {
        const char* name;
        std::string line;
        // A case may name a part, reserved ranges or both; what it leaves out sets no limit of its
        // own.
        MemoryLimits limits;
        LineAction action;
        // The default lets a case that is not refused leave the box out.
        std::string box = {};
    };
    // The cases sit on both sides of each edge. Eight words from 0x0FF8 end on 0x0FFF and fit 4096
    // words, while from 0x0FF9 they end on 0x1000 and do not. EEPROM uses one word per byte: eight
    // from 0x2100 + 56 end on byte 63 of the PIC16F870's 64, and from + 57 on byte 0x40, the first
    // outside. The box names the first word of the record that does not fit, so a record starting
    // at 0x1000 on a 2048-word part reports 0x1000, not 0x0800.
    const std::vector<Case> cases = {
        {.name = "last word of a 4K part",
         .line = WordsRecord(0x0FF8, 8),
         .limits = {.part = p873a},
         .action = LineAction::Send},
        {.name = "runs past a 4K part",
         .line = WordsRecord(0x0FFC, 8),
         .limits = {.part = p873a},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x1000, beyond the PIC16F873A's "
                "4096 words of program memory"},
        {.name = "ends on the first word past a 4K part",
         .line = WordsRecord(0x0FF9, 8),
         .limits = {.part = p873a},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x1000, beyond the PIC16F873A's "
                "4096 words of program memory"},
        {.name = "wholly beyond a 2K part",
         .line = WordsRecord(0x1000, 2),
         .limits = {.part = p870},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x1000, beyond the PIC16F870's "
                "2048 words of program memory"},
        {.name = "last EEPROM byte of a 2K part, EEPROM off",
         .line = WordsRecord(0x2100 + 56, 8),
         .limits = {.part = p870},
         .action = LineAction::SkipEeprom},
        {.name = "beyond a 2K part's EEPROM, refused with EEPROM off too",
         .line = WordsRecord(0x2100 + 60, 8),
         .limits = {.part = p870},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes EEPROM byte 0x40, beyond the "
                "PIC16F870's 64 bytes of EEPROM"},
        {.name = "ends on the first EEPROM byte past a 2K part",
         .line = WordsRecord(0x2100 + 57, 8),
         .limits = {.part = p870},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes EEPROM byte 0x40, beyond the "
                "PIC16F870's 64 bytes of EEPROM"},
        {.name = "configuration word: still skipped",
         .line = WordsRecord(0x2007, 1),
         .limits = {.part = p870, .reserved = {boot}},
         .action = LineAction::SkipConfig},
        {.name = "just below the reserve",
         .line = WordsRecord(0x1F78, 8),
         .limits = {.reserved = {boot}},
         .action = LineAction::Send},
        {.name = "runs into the reserve",
         .line = WordsRecord(0x1F7C, 8),
         .limits = {.reserved = {boot}},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x1F80, which the bootloader "
                "occupies"},
        {.name = "ends on the reserve's first word",
         .line = WordsRecord(0x1F79, 8),
         .limits = {.reserved = {boot}},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x1F80, which the bootloader "
                "occupies"},
        {.name = "the reserve's last word alone",
         .line = WordsRecord(0x1FFF, 1),
         .limits = {.reserved = {boot}},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x1FFF, which the bootloader "
                "occupies"},
        {.name = "just past a reserve at the bottom",
         .line = WordsRecord(0x0004, 2),
         .limits = {.reserved = {WordRange{0x0000, 0x0003}}},
         .action = LineAction::Send},
        {.name = "inside a reserve at the bottom",
         .line = WordsRecord(0x0002, 2),
         .limits = {.reserved = {WordRange{0x0000, 0x0003}}},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x0002, which the bootloader "
                "occupies"},
        // A bootloader's two ranges are both kept clear, whichever was given first.
        {.name = "into the first of two reserves",
         .line = WordsRecord(0x1F00, 2),
         .limits = {.reserved = {WordRange{0x1F00, 0x1FFF}, WordRange{0x0000, 0x0003}}},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x1F00, which the bootloader "
                "occupies"},
        {.name = "into the second of two reserves",
         .line = WordsRecord(0x0000, 8),
         .limits = {.reserved = {WordRange{0x1F00, 0x1FFF}, WordRange{0x0000, 0x0003}}},
         .action = LineAction::Refuse,
         .box = "Hex file error !\n\rLine number 7 writes word 0x0000, which the bootloader "
                "occupies"},
        {.name = "between two reserves",
         .line = WordsRecord(0x0004, 8),
         .limits = {.reserved = {WordRange{0x1F00, 0x1FFF}, WordRange{0x0000, 0x0003}}},
         .action = LineAction::Send},
    };
    for (const auto& c : cases) {
        // EEPROM writing is off throughout, so a record beyond the part's EEPROM must be refused
        // even though its data would have been skipped.
        const LineDecision d = DecideLine(c.line, false, 7, c.limits);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.refusal.box.value_or(""), c.box) << c.name;
        // Without limits the same line goes as it always went.
        EXPECT_NE(DecideLine(c.line, false, 7).action, LineAction::Refuse) << c.name;
    }
}

// Case and the PIC prefix are free, but the rest must match in full: a trailing X, a leading
// blank, the prefix alone and an empty name all find nothing.
TEST(PartTable, NamesInAnyCaseWithOrWithoutPicAndTheFamilysFigures) {
    const struct {
        const char* name;
        const char* part;  // nullptr: not found
        // Left at 0 with eeprom in the rows that expect no part; the loop goes on to the next row
        // before comparing them.
        std::uint32_t words;
        std::uint32_t eeprom;
    } cases[] = {
        {.name = "PIC16F870", .part = "PIC16F870", .words = 2048, .eeprom = 64},
        {.name = "16f871", .part = "PIC16F871", .words = 2048, .eeprom = 64},
        {.name = "pic16F872", .part = "PIC16F872", .words = 2048, .eeprom = 64},
        {.name = "16F873", .part = "PIC16F873", .words = 4096, .eeprom = 128},
        {.name = "16f873a", .part = "PIC16F873A", .words = 4096, .eeprom = 128},
        {.name = "PIC16F874A", .part = "PIC16F874A", .words = 4096, .eeprom = 128},
        {.name = "16F876", .part = "PIC16F876", .words = 8192, .eeprom = 256},
        {.name = "16F876A", .part = "PIC16F876A", .words = 8192, .eeprom = 256},
        {.name = "pic16f877a", .part = "PIC16F877A", .words = 8192, .eeprom = 256},
        {.name = "PIC16F84A", .part = nullptr, .words = 0, .eeprom = 0},
        {.name = "16F877AX", .part = nullptr, .words = 0, .eeprom = 0},
        {.name = "PIC", .part = nullptr, .words = 0, .eeprom = 0},
        {.name = "", .part = nullptr, .words = 0, .eeprom = 0},
        {.name = " 16F877A", .part = nullptr, .words = 0, .eeprom = 0},
    };
    for (const auto& c : cases) {
        const auto part = FindPart(c.name);
        // Fatal, since the checks after it read the part: a name that should have been found but
        // was not must not get that far.
        ASSERT_EQ(part.has_value(), c.part != nullptr) << c.name;
        if (!part)
            continue;
        // The name that comes back is the full upper-case one, however it was asked for: "16f873a"
        // gives "PIC16F873A". The refusal boxes above show it in that form.
        EXPECT_EQ(part->name, c.part);
        EXPECT_EQ(part->programWords, c.words) << c.name;
        EXPECT_EQ(part->eepromBytes, c.eeprom) << c.name;
    }
    // The rows above find nine different parts, so the total is checked separately; adding a part
    // to the table or removing one means changing this number.
    EXPECT_EQ(KnownParts().size(), 11u);
}

}  // namespace
}  // namespace tervolt::engine
