// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/settings/temp_dir.h"

namespace tervolt {
namespace {

using namespace std::string_literals;

// "@" in a case stands for the test's directory (without its last "/").
std::string Expand(std::string text, const test::TempDir& dir) {
    const std::string root = dir / "";
    const std::string base = root.substr(0, root.size() - 1);
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + base.size())) {
        text.replace(at, 1, base);
    }
    return text;
}

struct LoadCase {
    const char* name;
    std::optional<std::string> ini;  // nothing: no settings file at all
    TSetup loaded;
    SetupView view;
    std::string saved;  // the whole file after Save
    std::vector<Replacement> replaced = {};  // what a command line warns about
};

const std::string kLong(100000, 'x');

const LoadCase kLoadCases[] = {
    {"first start in an empty directory",
     std::nullopt,
     {"@/", "COM1", "19200", 0},
     {"", 0, 3, false, false},
     "[Setup]\nFile=@/\nPort=COM1\nSpeed=19200\nEeprom=0\n"},
    {"all valid",
     "[Setup]\nFile=@/blink.hex\nPort=COM3\nSpeed=56000\nEeprom=1\n",
     {"@/blink.hex", "COM3", "56000", 1},
     {"blink.hex", 2, 5, true, true},
     "[Setup]\nFile=@/blink.hex\nPort=COM3\nSpeed=56000\nEeprom=1\n"},
    {"port in lower case",
     "[Setup]\nFile=@/blink.hex\nPort=com2\nSpeed=2400\nEeprom=0\n",
     {"@/blink.hex", "COM1", "2400", 0},
     {"blink.hex", 0, 0, false, true},
     "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=2400\nEeprom=0\n",
     {{.key = "Port", .found = "com2", .used = "COM1"}}},
    {"port not offered",
     "[Setup]\nFile=@/blink.hex\nPort=COM7\nSpeed=4800\nEeprom=0\n",
     {"@/blink.hex", "COM1", "4800", 0},
     {"blink.hex", 0, 1, false, true},
     "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=4800\nEeprom=0\n",
     {{.key = "Port", .found = "COM7", .used = "COM1"}}},
    {"speed not offered",
     "[Setup]\nFile=@/blink.hex\nPort=COM6\nSpeed=115200\nEeprom=0\n",
     {"@/blink.hex", "COM6", "19200", 0},
     {"blink.hex", 5, 3, false, true},
     "[Setup]\nFile=@/blink.hex\nPort=COM6\nSpeed=19200\nEeprom=0\n",
     {{.key = "Speed", .found = "115200", .used = "19200"}}},
    {"eeprom yes",
     "[Setup]\nEeprom=yes\n",
     {"", "COM1", "19200", 0},
     {"", 0, 3, false, false},
     "[Setup]\nEeprom=0\nFile=\nPort=COM1\nSpeed=19200\n",
     {{.key = "Eeprom", .found = "yes", .used = "0"}}},
    {"eeprom empty",
     "[Setup]\nEeprom=\n",
     {"", "COM1", "19200", 0},
     {"", 0, 3, false, false},
     "[Setup]\nEeprom=0\nFile=\nPort=COM1\nSpeed=19200\n",
     {{.key = "Eeprom", .found = "", .used = "0"}}},
    {"eeprom 2 stays 2",
     "[Setup]\nEeprom=2\n",
     {"", "COM1", "19200", 2},
     {"", 0, 3, false, false},
     "[Setup]\nEeprom=2\nFile=\nPort=COM1\nSpeed=19200\n"},
    {"eeprom -1",
     "[Setup]\nEeprom=-1\n",
     {"", "COM1", "19200", -1},
     {"", 0, 3, false, false},
     "[Setup]\nEeprom=-1\nFile=\nPort=COM1\nSpeed=19200\n"},
    {"eeprom -1x reads as 1",
     "[Setup]\nEeprom=-1x\n",
     {"", "COM1", "19200", 1},
     {"", 0, 3, true, false},
     "[Setup]\nEeprom=1\nFile=\nPort=COM1\nSpeed=19200\n",
     {{.key = "Eeprom", .found = "-1x", .used = "1"}}},
    {"file deleted since",
     "[Setup]\nFile=@/gone.hex\nPort=COM2\nSpeed=9600\nEeprom=0\n",
     {"@/gone.hex", "COM2", "9600", 0},
     {"gone.hex", 1, 2, false, false},
     "[Setup]\nFile=@/gone.hex\nPort=COM2\nSpeed=9600\nEeprom=0\n"},
    {"file is a directory",
     "[Setup]\nFile=@/hexes\n",
     {"@/hexes", "COM1", "19200", 0},
     {"hexes", 0, 3, false, false},
     "[Setup]\nFile=@/hexes\nPort=COM1\nSpeed=19200\nEeprom=0\n"},
    {"names in other case",
     "[SETUP]\nfile=@/blink.hex\nPORT=COM2\nspeed=38400\neeprom=1\n",
     {"@/blink.hex", "COM2", "38400", 1},
     {"blink.hex", 1, 4, true, true},
     "[SETUP]\nfile=@/blink.hex\nPORT=COM2\nspeed=38400\neeprom=1\n"},
    {"unknown content survives",
     "[Before]\nx=1\n; comment\n[Setup]\nFile=@/blink.hex\n  Extra = kept  \nPort=COM2\n"
     "Speed=9600\nEeprom=0\n\n[Ports]\nCOM1=/tmp/ttyPIC\n[After]\ny=2",
     {"@/blink.hex", "COM2", "9600", 0},
     {"blink.hex", 1, 2, false, true},
     "[Before]\nx=1\n; comment\n[Setup]\nFile=@/blink.hex\n  Extra = kept  \nPort=COM2\n"
     "Speed=9600\nEeprom=0\n\n[Ports]\nCOM1=/tmp/ttyPIC\n[After]\ny=2"},
    {"section without our keys",
     "; mine\n[Setup]\nColour=blue\n\n[Ports]\nCOM1=/tmp/ttyPIC\n",
     {"", "COM1", "19200", 0},
     {"", 0, 3, false, false},
     "; mine\n[Setup]\nColour=blue\nFile=\nPort=COM1\nSpeed=19200\nEeprom=0\n\n"
     "[Ports]\nCOM1=/tmp/ttyPIC\n"},
    {"junk, CR LF, long line, no newline at the end",
     "\xff\xfe\x00junk\r\n[Setup]\r\nPort=COM4\r\n"s + kLong + "\r\nSpeed=4800",
     {"", "COM4", "4800", 0},
     {"", 3, 1, false, false},
     "\xff\xfe\x00junk\r\n[Setup]\r\nPort=COM4\r\n"s + kLong +
         "\r\nSpeed=4800\r\nFile=\r\nEeprom=0\r\n"},
    // Longer than PATH_MAX, far longer than any reading limit: never cut.
    {"a file name of 5000 characters is saved back whole",
     "[Setup]\nFile=@/" + std::string(5000, 'd') + ".hex\nPort=COM2\nSpeed=9600\nEeprom=0\n",
     {"@/" + std::string(5000, 'd') + ".hex", "COM2", "9600", 0},
     {std::string(5000, 'd') + ".hex", 1, 2, false, false},
     "[Setup]\nFile=@/" + std::string(5000, 'd') + ".hex\nPort=COM2\nSpeed=9600\nEeprom=0\n"},
    {"nothing but junk",
     "\x01\x02\xff[\x00"s,
     {"", "COM1", "19200", 0},
     {"", 0, 3, false, false},
     "\x01\x02\xff[\x00\n[Setup]\nFile=\nPort=COM1\nSpeed=19200\nEeprom=0\n"s},
};

TEST(SettingsFile, LoadChecksAndSaveWritesBack) {
    for (const auto& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir / "blink.hex", ":00000001FF\n");
        std::filesystem::create_directory(dir / "hexes");
        if (c.ini)
            test::WriteFile(dir / "tervolt.ini", Expand(*c.ini, dir));

        SettingsFile settings(dir.Dir());
        TSetup setup;
        const SetupView view = settings.Load(setup);
        EXPECT_EQ(setup.File, Expand(c.loaded.File, dir));
        EXPECT_EQ(setup.Port, c.loaded.Port);
        EXPECT_EQ(setup.Speed, c.loaded.Speed);
        EXPECT_EQ(setup.Eeprom, c.loaded.Eeprom);
        EXPECT_EQ(view.fileName, c.view.fileName);
        EXPECT_EQ(view.portIndex, c.view.portIndex);
        EXPECT_EQ(view.speedIndex, c.view.speedIndex);
        EXPECT_EQ(view.eepromTicked, c.view.eepromTicked);
        EXPECT_EQ(view.fileValid, c.view.fileValid);
        EXPECT_EQ(view.replaced, c.replaced);

        settings.Save(setup);
        EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), Expand(c.saved, dir));
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"blink.hex", "hexes", "tervolt.ini"}));
    }
}

// The console's two keys: read without disturbing the four, and written
// only where the file has them or they leave their defaults.
TEST(SettingsFile, ConsoleKeysLoadedAndSavedBesideTheFour) {
    struct Case {
        const char* name;
        std::string ini;
        TConsoleSetup loaded;
        TConsoleSetup saved;
        std::string written;
    };
    const std::string four = "File=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\n";
    const Case cases[] = {
        {.name = "none, left at the defaults: the file keeps its four keys",
         .ini = "[Setup]\n" + four, .loaded = {}, .saved = {},
         .written = "[Setup]\n" + four},
        {.name = "none, then chosen: added after the four",
         .ini = "[Setup]\n" + four, .loaded = {},
         .saved = {.Monitor = "115200", .TerminalAfterWriting = true},
         .written = "[Setup]\n" + four + "Monitor=115200\nTerminalAfterWriting=1\n"},
        {.name = "there, in any case, replaced in place, the rest kept",
         .ini = "[setup]\nmonitor=9600\nX=y\nterminalafterwriting=1\n" + four + "[Ports]\n",
         .loaded = {.Monitor = "9600", .TerminalAfterWriting = true},
         .saved = {},
         .written = "[setup]\nmonitor=\nX=y\nterminalafterwriting=0\n" + four + "[Ports]\n"},
        {.name = "the integer reading: only 1 is on",
         .ini = "[Setup]\nTerminalAfterWriting=yes\n" + four, .loaded = {}, .saved = {},
         .written = "[Setup]\nTerminalAfterWriting=0\n" + four},
        {.name = "the integer reading: $1 is 1",
         .ini = "[Setup]\nTerminalAfterWriting=$1\n" + four,
         .loaded = {.Monitor = "", .TerminalAfterWriting = true},
         .saved = {.Monitor = "", .TerminalAfterWriting = true},
         .written = "[Setup]\nTerminalAfterWriting=1\n" + four},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir / "blink.hex", ":00000001FF\n");
        test::WriteFile(dir / "tervolt.ini", Expand(c.ini, dir));
        SettingsFile settings(dir.Dir());
        TSetup setup;
        settings.Load(setup);
        EXPECT_EQ(settings.LoadConsole(), c.loaded);
        settings.Save(setup, &c.saved);
        EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), Expand(c.written, dir));
    }
}

}  // namespace
}  // namespace tervolt
