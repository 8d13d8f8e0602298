// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/ini_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tervolt::ini {
namespace {

using namespace std::string_literals;

const std::string kLong(100000, 'x');

struct FindCase {
    const char* name;
    std::string text;
    const char* key;
    std::optional<std::string> expected;
};

TEST(IniText, FindsValues) {
    const FindCase cases[] = {
        {"plain", "[Setup]\nFile=a.hex\n", "File", "a.hex"},
        {"names in any case", "[SETUP]\nfile=a.hex", "FILE", "a.hex"},
        {"blanks trimmed, CR LF", "[ Setup ]\r\n  Port = COM2 \t\r\n", "Port", "COM2"},
        {"empty value", "[Setup]\nEeprom=\n", "Eeprom", ""},
        {"value holds =", "[Setup]\nFile=/a=b/c\n", "File", "/a=b/c"},
        {"first of two", "[Setup]\nFile=a\nFile=b\n", "File", "a"},
        {"second section of that name", "[Setup]\nX=1\n[Other]\nFile=o\n[setup]\nFile=b\n", "File",
         "b"},
        {"before any section", "File=a\n[Setup]\n", "File", std::nullopt},
        {"other section", "[Setup]\n[Ports]\nFile=a\n", "File", std::nullopt},
        {"comment is no key", "[Setup]\n;File=x\nFile=y\n", "File", "y"},
        {"header without ]", "[Setup\nFile=a", "File", "a"},
        {"lone CR at the end", "[Setup]\nFile=a\r", "File", "a"},
        {"binary junk around", "\xff\x00\x01junk\n[Setup]\nEeprom=1\n\xfe\xfe"s, "Eeprom", "1"},
        {"very long lines", "[Setup]\n" + kLong + "\nJunk=" + kLong + "\nFile=a", "File", "a"},
        {"read whole", "[Setup]\nFile=" + std::string(300000, 'v'), "File",
         std::string(300000, 'v')},
        {"empty file", "", "File", std::nullopt},
        {"key prefix is not the key", "[Setup]\nFiles=a\n", "File", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindValue(ParseLines(c.text), "Setup", c.key), c.expected) << c.name;
    }
}

TEST(IniText, LinesJoinBackToTheSameBytes) {
    const std::string texts[] = {
        "", "a", "a\n", "a\r\n\r\n", "\r", "a\r\nb\nc", "\n\n\xff\x00"s, "x\ry\r", kLong + "\n"};
    for (const auto& text : texts) EXPECT_EQ(JoinLines(ParseLines(text)), text);
}

struct SetCase {
    const char* name;
    std::string before;
    const char* key;
    std::string value;
    std::string after;
};

TEST(IniText, SetsValuesKeepingTheRest) {
    const SetCase cases[] = {
        {"new file", "", "File", "a", "[Setup]\nFile=a\n"},
        {"in place", "[Setup]\nFile=old\nPort=COM2\n", "File", "new",
         "[Setup]\nFile=new\nPort=COM2\n"},
        {"key as written, blanks kept", "; c\n[setup]\r\nfile = old  \r\nX=1\r\n", "File", "new",
         "; c\n[setup]\r\nfile = new\r\nX=1\r\n"},
        {"added after last key", "[Setup]\nFile=a\n;tail\n\n[Ports]\nCOM1=/dev/x\n", "Port", "COM2",
         "[Setup]\nFile=a\nPort=COM2\n;tail\n\n[Ports]\nCOM1=/dev/x\n"},
        {"added to empty section", "[Setup]\n[Ports]\n", "Port", "COM1",
         "[Setup]\nPort=COM1\n[Ports]\n"},
        {"section without newline", "[Setup]", "File", "a", "[Setup]\nFile=a\n"},
        {"section added, CR LF kept", "[Other]\r\nk=v", "File", "a",
         "[Other]\r\nk=v\r\n[Setup]\r\nFile=a\r\n"},
        {"replaced in later section", "[Setup]\nA=1\n[setup]\nFile=x\n", "File", "y",
         "[Setup]\nA=1\n[setup]\nFile=y\n"},
        {"line break cannot add lines", "", "File", "a\nEeprom=1", "[Setup]\nFile=a\n"},
        {"junk untouched", "\xff\x00\n[Setup]\nFile=a\n\x01"s, "File", "b",
         "\xff\x00\n[Setup]\nFile=b\n\x01"s},
        {"value emptied", "[Setup]\nFile=a\n", "File", "", "[Setup]\nFile=\n"},
        {"value's own blanks not doubled", "[Setup]\nFile= a\n", "File", " b",
         "[Setup]\nFile= b\n"},
    };
    for (const auto& c : cases) {
        auto lines = ParseLines(c.before);
        SetValue(lines, "Setup", c.key, c.value);
        EXPECT_EQ(JoinLines(lines), c.after) << c.name;
    }
}

}  // namespace
}  // namespace tervolt::ini
