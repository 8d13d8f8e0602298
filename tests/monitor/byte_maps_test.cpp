// SPDX-License-Identifier: GPL-2.0-or-later
// The console's byte maps as a table: each map alone, maps together and
// which wins for one byte, chunks cut anywhere, and the names refused.
#include <gtest/gtest.h>

#include "monitor/byte_maps.h"

namespace tervolt::monitor {
namespace {

TEST(ByteMaps, MapsAsATable) {
    struct Case {
        const char* maps;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", "a\rb\nc\r\n\b\x7f", "a\rb\nc\r\n\b\x7f"},
        {"crlf", "one\rtwo\r\n", "one\ntwo\n\n"},
        {"crcrlf", "one\rtwo", "one\r\ntwo"},
        {"igncr", "one\r\ntwo\r", "one\ntwo"},
        {"lfcr", "a\nb", "a\rb"},
        {"lfcrlf", "a\nb\r", "a\r\nb\r"},
        {"ignlf", "a\r\nb\n", "a\rb"},
        {"bsdel", "x\by\x7f", "x\x7fy\x7f"},
        {"delbs", "x\by\x7f", "x\by\b"},
        // A bare CR from the program, and the LF of a CR LF dropped: one
        // line end each.
        {"crlf,ignlf", "a\r\nb\rc\n", "a\nb\nc"},
        {"igncr,crlf", "a\rb", "ab"},         // dropping wins
        {"lfcr,lfcrlf", "a\nb", "a\rb"},      // the first in the list of maps wins
        {"crlf,,crlf,", "a\r", "a\n"},        // empty names and repeats are harmless
        {"bsdel,delbs", "\b\x7f", "\x7f\b"},  // swapped, not chained
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maps);
        const auto maps = ParseByteMaps(c.maps);
        ASSERT_TRUE(maps);
        EXPECT_EQ(MapBytes(c.in, *maps), c.out);
        // Byte by byte, as a read may cut it: the same.
        std::string cut;
        for (const char byte : c.in) cut += MapBytes(std::string(1, byte), *maps);
        EXPECT_EQ(cut, c.out);
    }
}

TEST(ByteMaps, RefusesUnknownNames) {
    for (const char* list : {"crlff", "CRLF", "crlf,lf", " crlf"}) {
        SCOPED_TRACE(list);
        EXPECT_FALSE(ParseByteMaps(list));
    }
    EXPECT_EQ(KnownByteMaps(), "crlf, crcrlf, igncr, lfcr, lfcrlf, ignlf, bsdel, delbs");
}

}  // namespace
}  // namespace tervolt::monitor
