// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "tests/cli/child_process.h"
#include "tools/hex_image.h"

namespace tervolt {
namespace {

// Checks the conversion between word images and Intel HEX text in both directions: words are
// written as records and compared as text, and text is read back into bytes addressed singly. A
// word address doubles to give its byte address, low byte first, so word 0x2100 appears at 0x4200.
// Broken input must give no image and an error naming the fault.
TEST(HexImage, WordsBecomeSixteenByteRecordsLowByteFirst) {
    sim::WordImage words;
    for (std::uint32_t w = 0; w < 10; ++w) words[w] = static_cast<std::uint16_t>(0x3F00 + w);
    words[0x2100] = 0x0054;  // EEPROM byte 'T'
    // Ten words are 20 bytes, split 16 and 4. In the third record 02+42+54 is 0x98, so the
    // checksum is 0x68.
    EXPECT_EQ(sim::WordsToHex(words),
              ":10000000003F013F023F033F043F053F063F073FDC\r\n"
              ":04001000083F093F5D\r\n"
              ":02420000540068\r\n"
              ":00000001FF\r\n");
}

TEST(HexImage, RecordsBreakAtGapsAndSixteenByteBoundaries) {
    // Words 3..10: bytes 6..21, which cross the boundary at byte 16.
    sim::WordImage words;
    for (std::uint32_t w = 3; w <= 10; ++w) words[w] = 0x1111;
    words[20] = 0x2222;
    const auto bytes = sim::HexToBytes(sim::WordsToHex(words));
    ASSERT_TRUE(bytes);
    // Eight words and one more: 16 + 2 bytes, with the gap not filled.
    EXPECT_EQ(bytes->size(), 18u);
    const std::string text = sim::WordsToHex(words);
    EXPECT_NE(text.find(":0A000600"), std::string::npos) << text;  // bytes 6..15
    EXPECT_NE(text.find(":06001000"), std::string::npos) << text;  // bytes 16..21
    EXPECT_NE(text.find(":02002800"), std::string::npos) << text;  // word 20 alone
}

TEST(HexImage, AddressesAbove64KiBGetALinearAddressRecord) {
    const sim::WordImage words{{0x8000, 0xABCD}, {0x8001, 0x0102}};
    const std::string text = sim::WordsToHex(words);
    // Byte 0x10000 does not fit a record's 16-bit address, so the upper half, 0001, goes ahead and
    // the data record starts again at 0000.
    EXPECT_EQ(text, ":020000040001F9\r\n:04000000CDAB020181\r\n:00000001FF\r\n");
    const auto bytes = sim::HexToBytes(text);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->at(0x10000), 0xCD);
    EXPECT_EQ(bytes->at(0x10003), 0x01);
}

TEST(HexImage, EmptyImageIsJustTheEndRecord) {
    EXPECT_EQ(sim::WordsToHex({}), ":00000001FF\r\n");
}

TEST(HexImage, ReadingRefusesBrokenRecords) {
    // A null `says` marks text that must be read. The first case adds up to 0x0E, which calls for
    // F2, not F3; the third lacks its checksum byte.
    struct Case {
        const char* text;
        const char* says;
    } cases[] = {
        {.text = ":0400000001020304F3\n", .says = "line 1: wrong checksum"},
        {.text = ":00000001FF\r\n", .says = nullptr},
        {.text = ":020000040000FA\n:0400000001020304\n", .says = "line 2: length"},
        {.text = "0400000001020304F2\n", .says = "line 1: not a record"},
        {.text = ":04000000010203G4F2\n", .says = "not a hex digit"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto image = sim::HexToBytes(c.text, &error);
        if (!c.says) {
            EXPECT_TRUE(image) << c.text;
            continue;
        }
        EXPECT_FALSE(image) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " gave " << error;
    }
}

TEST(HexImage, TheBundledExampleReads) {
    const auto bytes =
        sim::HexToBytes(test::ReadFile(TERVOLT_SOURCE_DIR "/examples/blink877a.hex"));
    ASSERT_TRUE(bytes);
    // Program memory, the configuration word at byte 0x400E, EEPROM data.
    EXPECT_EQ(sim::Slice(*bytes, 0, 0x4000).size(), 54u);
    EXPECT_EQ(sim::Slice(*bytes, 0x4000, 0x4200).size(), 2u);
    EXPECT_EQ(bytes->at(0x400E), 0x72);
    EXPECT_EQ(sim::Slice(*bytes, 0x4200, 0x10000).size(), 36u);
}

}  // namespace
}  // namespace tervolt
