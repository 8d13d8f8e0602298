// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tervolt::settings::ini {
namespace {

using namespace std::string_literals;

// Has neither a line break nor an equals sign, so it can stand as one line that is no key, or as
// the value of a key.
const std::string kLong(100000, 'x');

// Each case looks in the section "Setup". An expected nullopt means the key was not found there,
// while an empty string means it is there with nothing after the equals sign.
struct FindCase {
    const char* name;
    std::string text;
    const char* key;
    std::optional<std::string> expected;
};

// Pins down how a value is looked up. Section and key names match in any case, and of two equal
// keys the first counts. Sections of the same name are searched one after the other: with [Setup]
// X=1, [Other] File=o, [setup] File=b, the search for File finds nothing in the first, passes over
// the second and returns "b" from the third.
TEST(IniText, FindsValues) {
    // Texts with a zero byte inside carry the s suffix. Without it the string would be built from
    // a plain pointer and end at that byte, and the case would lose what comes after it.
    const FindCase cases[] = {
        {.name = "plain", .text = "[Setup]\nFile=a.hex\n", .key = "File", .expected = "a.hex"},
        {.name = "names in any case",
         .text = "[SETUP]\nfile=a.hex",
         .key = "FILE",
         .expected = "a.hex"},
        {.name = "blanks trimmed, CR LF",
         .text = "[ Setup ]\r\n  Port = COM2 \t\r\n",
         .key = "Port",
         .expected = "COM2"},
        {.name = "empty value", .text = "[Setup]\nEeprom=\n", .key = "Eeprom", .expected = ""},
        {.name = "value holds =",
         .text = "[Setup]\nFile=/a=b/c\n",
         .key = "File",
         .expected = "/a=b/c"},
        {.name = "first of two",
         .text = "[Setup]\nFile=a\nFile=b\n",
         .key = "File",
         .expected = "a"},
        {.name = "second section of that name",
         .text = "[Setup]\nX=1\n[Other]\nFile=o\n[setup]\nFile=b\n",
         .key = "File",
         .expected = "b"},
        {.name = "before any section",
         .text = "File=a\n[Setup]\n",
         .key = "File",
         .expected = std::nullopt},
        {.name = "other section",
         .text = "[Setup]\n[Ports]\nFile=a\n",
         .key = "File",
         .expected = std::nullopt},
        {.name = "comment is no key",
         .text = "[Setup]\n;File=x\nFile=y\n",
         .key = "File",
         .expected = "y"},
        {.name = "header without ]", .text = "[Setup\nFile=a", .key = "File", .expected = "a"},
        {.name = "lone CR at the end", .text = "[Setup]\nFile=a\r", .key = "File", .expected = "a"},
        {.name = "binary junk around",
         .text = "\xff\x00\x01junk\n[Setup]\nEeprom=1\n\xfe\xfe"s,
         .key = "Eeprom",
         .expected = "1"},
        {.name = "very long lines",
         .text = "[Setup]\n" + kLong + "\nJunk=" + kLong + "\nFile=a",
         .key = "File",
         .expected = "a"},
        {.name = "read whole",
         .text = "[Setup]\nFile=" + std::string(300000, 'v'),
         .key = "File",
         .expected = std::string(300000, 'v')},
        {.name = "empty file", .text = "", .key = "File", .expected = std::nullopt},
        {.name = "key prefix is not the key",
         .text = "[Setup]\nFiles=a\n",
         .key = "File",
         .expected = std::nullopt},
        // Notepad begins a file saved as UTF-8 with the mark.
        {.name = "byte-order mark before the section",
         .text = "\xEF\xBB\xBF[Setup]\r\nFile=C:\\M\xC3\xBCller\\a.hex\r\n",
         .key = "File",
         .expected = "C:\\M\xC3\xBCller\\a.hex"},
        {.name = "a mark further on is text",
         .text = "[Setup]\n\xEF\xBB\xBF"
                 "File=a\n",
         .key = "File",
         .expected = std::nullopt},
    };
    // A failed EXPECT_EQ does not stop the loop, so one run reports each failing case, and the
    // name tells which one it was.
    for (const auto& c : cases) {
        EXPECT_EQ(FindValue(ParseLines(c.text), "Setup", c.key), c.expected) << c.name;
    }
}

// Setting a value rewrites the whole text through ParseLines and JoinLines, so whatever this pair
// dropped would be lost from the user's file. Hence the awkward inputs: no final line break, mixed
// line ends, a lone CR, a zero byte, and a byte-order mark that is whole, alone or one byte short.
TEST(IniText, LinesJoinBackToTheSameBytes) {
    const std::string texts[] = {"",
                                 "a",
                                 "a\n",
                                 "a\r\n\r\n",
                                 "\r",
                                 "a\r\nb\nc",
                                 "\n\n\xff\x00"s,
                                 "x\ry\r",
                                 kLong + "\n",
                                 "\xEF\xBB\xBF",
                                 "\xEF\xBB\xBF\n",
                                 "\xEF\xBB\xBF[Setup]\r\nFile=a",
                                 "\xEF\xBB[Setup]"};
    for (const auto& text : texts) EXPECT_EQ(JoinLines(ParseLines(text)), text);
}

// Here before and after are whole file texts, and the section set is again "Setup". Comparing
// whole texts catches a change to a line that should have stayed as it was.
struct SetCase {
    const char* name;
    std::string before;
    const char* key;
    std::string value;
    std::string after;
};

// Changing a value must leave the rest of the line alone. "file = old  " set to "new" becomes
// "file = new": the key's spelling and the blanks around the equals sign stay, while the blanks
// after the old value go with it. A value that starts with its own blank replaces the one already
// there, so "File= a" set to " b" gives "File= b" and not two blanks.
TEST(IniText, SetsValuesKeepingTheRest) {
    // Added lines take the line end already used in the text, or LF if it has none. For
    // "[Other]\r\nk=v" the last line is first closed with CR LF, then the section and key follow,
    // each with CR LF. A new key goes right after the last key of its section, before trailing
    // comments and blank lines. A value is cut at its first line break, so "a\nEeprom=1" writes
    // just File=a and cannot bring in a second key.
    const SetCase cases[] = {
        {.name = "new file",
         .before = "",
         .key = "File",
         .value = "a",
         .after = "[Setup]\nFile=a\n"},
        {.name = "in place",
         .before = "[Setup]\nFile=old\nPort=COM2\n",
         .key = "File",
         .value = "new",
         .after = "[Setup]\nFile=new\nPort=COM2\n"},
        {.name = "key as written, blanks kept",
         .before = "; c\n[setup]\r\nfile = old  \r\nX=1\r\n",
         .key = "File",
         .value = "new",
         .after = "; c\n[setup]\r\nfile = new\r\nX=1\r\n"},
        {.name = "added after last key",
         .before = "[Setup]\nFile=a\n;tail\n\n[Ports]\nCOM1=/dev/x\n",
         .key = "Port",
         .value = "COM2",
         .after = "[Setup]\nFile=a\nPort=COM2\n;tail\n\n[Ports]\nCOM1=/dev/x\n"},
        {.name = "added to empty section",
         .before = "[Setup]\n[Ports]\n",
         .key = "Port",
         .value = "COM1",
         .after = "[Setup]\nPort=COM1\n[Ports]\n"},
        {.name = "section without newline",
         .before = "[Setup]",
         .key = "File",
         .value = "a",
         .after = "[Setup]\nFile=a\n"},
        {.name = "section added, CR LF kept",
         .before = "[Other]\r\nk=v",
         .key = "File",
         .value = "a",
         .after = "[Other]\r\nk=v\r\n[Setup]\r\nFile=a\r\n"},
        {.name = "replaced in later section",
         .before = "[Setup]\nA=1\n[setup]\nFile=x\n",
         .key = "File",
         .value = "y",
         .after = "[Setup]\nA=1\n[setup]\nFile=y\n"},
        {.name = "line break cannot add lines",
         .before = "",
         .key = "File",
         .value = "a\nEeprom=1",
         .after = "[Setup]\nFile=a\n"},
        {.name = "junk untouched",
         .before = "\xff\x00\n[Setup]\nFile=a\n\x01"s,
         .key = "File",
         .value = "b",
         .after = "\xff\x00\n[Setup]\nFile=b\n\x01"s},
        {.name = "value emptied",
         .before = "[Setup]\nFile=a\n",
         .key = "File",
         .value = "",
         .after = "[Setup]\nFile=\n"},
        {.name = "byte-order mark kept",
         .before = "\xEF\xBB\xBF[Setup]\r\nFile=old\r\n",
         .key = "File",
         .value = "new",
         .after = "\xEF\xBB\xBF[Setup]\r\nFile=new\r\n"},
        {.name = "key added after a marked section line",
         .before = "\xEF\xBB\xBF[Setup]",
         .key = "Port",
         .value = "COM2",
         .after = "\xEF\xBB\xBF[Setup]\nPort=COM2\n"},
        {.name = "nothing but the mark",
         .before = "\xEF\xBB\xBF",
         .key = "File",
         .value = "a",
         .after = "\xEF\xBB\xBF\n[Setup]\nFile=a\n"},
        {.name = "value's own blanks not doubled",
         .before = "[Setup]\nFile= a\n",
         .key = "File",
         .value = " b",
         .after = "[Setup]\nFile= b\n"},
    };
    for (const auto& c : cases) {
        auto lines = ParseLines(c.before);
        // Changes the parsed lines in place, adding the section or the key where it is absent.
        // Nothing reaches the text until the lines are joined.
        SetValue(lines, "Setup", c.key, c.value);
        EXPECT_EQ(JoinLines(lines), c.after) << c.name;
    }
}

}  // namespace
}  // namespace tervolt::settings::ini
