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
    // Joining an empty name gives the directory with its last slash, which the next line takes
    // off. The cases write "@/blink.hex" with a slash of their own, so leaving it on would double
    // the slash and break the exact comparisons.
    const std::string root = dir / "";
    const std::string base = root.substr(0, root.size() - 1);
    // The search goes on behind the text just put in, not at its start. A directory whose own name
    // holds an "@" would otherwise be expanded again and again without end. With the base /tmp/x,
    // six characters long, the "@" in "File=@/a" is found at 5 and the next search starts at 11.
    // Text without an "@" comes back unchanged.
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + base.size())) {
        text.replace(at, 1, base);
    }
    return text;
}

// One row follows a settings file through a load and a save: the text on disk, the values and the
// view the load must give, and the text the save must leave. The file texts and the loaded file
// name may hold "@"; the other members are compared as they stand. Members a row leaves out of its
// expected setup keep the defaults of Setup, so such a row also checks that the load did not
// disturb them.
struct LoadCase {
    const char* name;
    // Nothing and a file without a File key are different cases. With no settings file the load
    // gives the program directory, "@/", as the file; with one that lacks the key it gives an
    // empty name, as the row "eeprom yes" shows.
    std::optional<std::string> ini;  // nothing: no settings file at all
    // Port and speed fall back to COM1 and 19200 when the file holds a value that is not offered.
    // Eeprom is kept as the number that was read, so 2 and -1 stay as they are, while "yes" and an
    // empty value give 0.
    tervolt::Setup loaded;
    // The indexes count from 0: COM1 is 0 and COM6 is 5, and the speeds 2400, 4800, 9600, 19200,
    // 38400 and 56000 are 0 to 5. The tick is set for an eeprom value of 1 alone, so 2 and -1
    // leave it clear. The file counts as valid only when it is there and is no directory; a
    // missing one keeps its name in the view all the same.
    tervolt::SetupView view;
    // A key the file has is rewritten on its own line, with its spelling kept. Missing ones of the
    // four are added at the end of the section in the order File, Port, Speed, Eeprom. In the row
    // with Colour=blue they go in before the blank line that parts [Setup] from [Ports]. Added
    // lines take the line ending of the file, and a last line without one gets it first:
    // "Speed=4800" becomes "Speed=4800\r\n" before File is added. Where nothing is added, as after
    // "y=2", the end stays bare.
    std::string saved;                       // the whole file after Save
    // An entry is expected for a value that was present but could not be used as written, such as
    // com2 for the port, 115200 for the speed or an empty Eeprom. A key that is missing gives no
    // entry, since a default then replaces nothing, and neither does a hex file that is gone.
    std::vector<Replacement> replaced = {};  // what a command line warns about
};

// One line of 100000 characters without a "=", which must pass through load and save uncut. It has
// to stay above the table: objects in one source file are initialized in the order of their
// definitions, and the table copies this string while it is being built.
const std::string kLong(100000, 'x');

// Texts with a \x00 in them need the s suffix. A plain literal turned into a std::string ends at
// the first null, so the rest of the junk would silently drop out of the case, from the input and
// from the expected result alike.
const LoadCase kLoadCases[] = {
    // The part is only ever set in the file: a save keeps the line as written.
    {.name = "part in the data sheet's short spelling",
     .ini = "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\nPart=16f876a\n",
     .loaded =
         {.file = "@/blink.hex", .port = "COM1", .speed = 19200, .eeprom = 0, .part = "PIC16F876A"},
     .view = {.fileName = "blink.hex",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = true},
     .saved = "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\nPart=16f876a\n"},
    {.name = "part this program does not know",
     .ini = "[Setup]\nPart=PIC16F84A\nFile=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\n",
     .loaded = {.file = "@/blink.hex", .port = "COM1", .speed = 19200, .eeprom = 0, .part = ""},
     .view = {.fileName = "blink.hex",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = true},
     .saved = "[Setup]\nPart=PIC16F84A\nFile=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\n",
     .replaced = {{.key = "Part", .found = "PIC16F84A", .used = ""}}},
    {.name = "first start in an empty directory",
     .ini = std::nullopt,
     .loaded = {.file = "@/", .port = "COM1", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nFile=@/\nPort=COM1\nSpeed=19200\nEeprom=0\n"},
    {.name = "all valid",
     .ini = "[Setup]\nFile=@/blink.hex\nPort=COM3\nSpeed=56000\nEeprom=1\n",
     .loaded = {.file = "@/blink.hex", .port = "COM3", .speed = 56000, .eeprom = 1},
     .view = {.fileName = "blink.hex",
              .portIndex = 2,
              .speedIndex = 5,
              .eepromTicked = true,
              .fileValid = true},
     .saved = "[Setup]\nFile=@/blink.hex\nPort=COM3\nSpeed=56000\nEeprom=1\n"},
    {.name = "port in lower case",
     .ini = "[Setup]\nFile=@/blink.hex\nPort=com2\nSpeed=2400\nEeprom=0\n",
     .loaded = {.file = "@/blink.hex", .port = "COM1", .speed = 2400, .eeprom = 0},
     .view = {.fileName = "blink.hex",
              .portIndex = 0,
              .speedIndex = 0,
              .eepromTicked = false,
              .fileValid = true},
     .saved = "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=2400\nEeprom=0\n",
     .replaced = {{.key = "Port", .found = "com2", .used = "COM1"}}},
    {.name = "port not offered",
     .ini = "[Setup]\nFile=@/blink.hex\nPort=COM7\nSpeed=4800\nEeprom=0\n",
     .loaded = {.file = "@/blink.hex", .port = "COM1", .speed = 4800, .eeprom = 0},
     .view = {.fileName = "blink.hex",
              .portIndex = 0,
              .speedIndex = 1,
              .eepromTicked = false,
              .fileValid = true},
     .saved = "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=4800\nEeprom=0\n",
     .replaced = {{.key = "Port", .found = "COM7", .used = "COM1"}}},
    {.name = "speed not offered",
     .ini = "[Setup]\nFile=@/blink.hex\nPort=COM6\nSpeed=115200\nEeprom=0\n",
     .loaded = {.file = "@/blink.hex", .port = "COM6", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "blink.hex",
              .portIndex = 5,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = true},
     .saved = "[Setup]\nFile=@/blink.hex\nPort=COM6\nSpeed=19200\nEeprom=0\n",
     .replaced = {{.key = "Speed", .found = "115200", .used = "19200"}}},
    // The reset keys are read, never written: the file keeps them as they are.
    {.name = "reset sequences kept",
     .ini = "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\nReset=D0,W250,D1\n"
            "ResetAfter=none\n",
     .loaded = {.file = "@/blink.hex",
                .port = "COM1",
                .speed = 19200,
                .eeprom = 0,
                .reset = "D0,W250,D1",
                .resetAfter = "none"},
     .view = {.fileName = "blink.hex",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = true},
     .saved = "[Setup]\nFile=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\nReset=D0,W250,D1\n"
              "ResetAfter=none\n"},
    {.name = "reset sequences that do not read",
     .ini = "[Setup]\nReset=D2\nResetAfter=W0\n",
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nReset=D2\nResetAfter=W0\nFile=\nPort=COM1\nSpeed=19200\nEeprom=0\n",
     .replaced = {{.key = "Reset", .found = "D2", .used = "D1,R1,W250,R0"},
                  {.key = "ResetAfter", .found = "W0", .used = "D0,R1,W250,R0"}}},
    {.name = "eeprom yes",
     .ini = "[Setup]\nEeprom=yes\n",
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nEeprom=0\nFile=\nPort=COM1\nSpeed=19200\n",
     .replaced = {{.key = "Eeprom", .found = "yes", .used = "0"}}},
    {.name = "eeprom empty",
     .ini = "[Setup]\nEeprom=\n",
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nEeprom=0\nFile=\nPort=COM1\nSpeed=19200\n",
     .replaced = {{.key = "Eeprom", .found = "", .used = "0"}}},
    {.name = "eeprom 2 stays 2",
     .ini = "[Setup]\nEeprom=2\n",
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 2},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nEeprom=2\nFile=\nPort=COM1\nSpeed=19200\n"},
    {.name = "eeprom -1",
     .ini = "[Setup]\nEeprom=-1\n",
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = -1},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nEeprom=-1\nFile=\nPort=COM1\nSpeed=19200\n"},
    {.name = "eeprom -1x reads as 1",
     .ini = "[Setup]\nEeprom=-1x\n",
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 1},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = true,
              .fileValid = false},
     .saved = "[Setup]\nEeprom=1\nFile=\nPort=COM1\nSpeed=19200\n",
     .replaced = {{.key = "Eeprom", .found = "-1x", .used = "1"}}},
    {.name = "file deleted since",
     .ini = "[Setup]\nFile=@/gone.hex\nPort=COM2\nSpeed=9600\nEeprom=0\n",
     .loaded = {.file = "@/gone.hex", .port = "COM2", .speed = 9600, .eeprom = 0},
     .view = {.fileName = "gone.hex",
              .portIndex = 1,
              .speedIndex = 2,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nFile=@/gone.hex\nPort=COM2\nSpeed=9600\nEeprom=0\n"},
    {.name = "file is a directory",
     .ini = "[Setup]\nFile=@/hexes\n",
     .loaded = {.file = "@/hexes", .port = "COM1", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "hexes",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "[Setup]\nFile=@/hexes\nPort=COM1\nSpeed=19200\nEeprom=0\n"},
    {.name = "names in other case",
     .ini = "[SETUP]\nfile=@/blink.hex\nPORT=COM2\nspeed=38400\neeprom=1\n",
     .loaded = {.file = "@/blink.hex", .port = "COM2", .speed = 38400, .eeprom = 1},
     .view = {.fileName = "blink.hex",
              .portIndex = 1,
              .speedIndex = 4,
              .eepromTicked = true,
              .fileValid = true},
     .saved = "[SETUP]\nfile=@/blink.hex\nPORT=COM2\nspeed=38400\neeprom=1\n"},
    {.name = "unknown content survives",
     .ini = "[Before]\nx=1\n; comment\n[Setup]\nFile=@/blink.hex\n  Extra = kept  \nPort=COM2\n"
            "Speed=9600\nEeprom=0\n\n[Ports]\nCOM1=/tmp/ttyPIC\n[After]\ny=2",
     .loaded = {.file = "@/blink.hex", .port = "COM2", .speed = 9600, .eeprom = 0},
     .view = {.fileName = "blink.hex",
              .portIndex = 1,
              .speedIndex = 2,
              .eepromTicked = false,
              .fileValid = true},
     .saved = "[Before]\nx=1\n; comment\n[Setup]\nFile=@/blink.hex\n  Extra = kept  \nPort=COM2\n"
              "Speed=9600\nEeprom=0\n\n[Ports]\nCOM1=/tmp/ttyPIC\n[After]\ny=2"},
    {.name = "section without our keys",
     .ini = "; mine\n[Setup]\nColour=blue\n\n[Ports]\nCOM1=/tmp/ttyPIC\n",
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "; mine\n[Setup]\nColour=blue\nFile=\nPort=COM1\nSpeed=19200\nEeprom=0\n\n"
              "[Ports]\nCOM1=/tmp/ttyPIC\n"},
    {.name = "junk, CR LF, long line, no newline at the end",
     .ini = "\xff\xfe\x00junk\r\n[Setup]\r\nPort=COM4\r\n"s + kLong + "\r\nSpeed=4800",
     .loaded = {.file = "", .port = "COM4", .speed = 4800, .eeprom = 0},
     .view = {.fileName = "",
              .portIndex = 3,
              .speedIndex = 1,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "\xff\xfe\x00junk\r\n[Setup]\r\nPort=COM4\r\n"s + kLong +
              "\r\nSpeed=4800\r\nFile=\r\nEeprom=0\r\n"},
    // Longer than PATH_MAX, far longer than any reading limit: never cut.
    {.name = "a file name of 5000 characters is saved back whole",
     .ini = "[Setup]\nFile=@/" + std::string(5000, 'd') + ".hex\nPort=COM2\nSpeed=9600\nEeprom=0\n",
     .loaded = {.file = "@/" + std::string(5000, 'd') + ".hex",
                .port = "COM2",
                .speed = 9600,
                .eeprom = 0},
     .view = {.fileName = std::string(5000, 'd') + ".hex",
              .portIndex = 1,
              .speedIndex = 2,
              .eepromTicked = false,
              .fileValid = false},
     .saved =
         "[Setup]\nFile=@/" + std::string(5000, 'd') + ".hex\nPort=COM2\nSpeed=9600\nEeprom=0\n"},
    // Notepad saves UTF-8 with a byte-order mark in front of "[Setup]".
    {.name = "byte-order mark: read, and kept on save",
     .ini = "\xEF\xBB\xBF[Setup]\r\nFile=@/blink.hex\r\nPort=COM3\r\nSpeed=9600\r\nEeprom=1\r\n",
     .loaded = {.file = "@/blink.hex", .port = "COM3", .speed = 9600, .eeprom = 1},
     .view = {.fileName = "blink.hex",
              .portIndex = 2,
              .speedIndex = 2,
              .eepromTicked = true,
              .fileValid = true},
     .saved = "\xEF\xBB\xBF[Setup]\r\nFile=@/blink.hex\r\nPort=COM3\r\nSpeed=9600\r\nEeprom=1\r\n"},
    {.name = "nothing but junk",
     .ini = "\x01\x02\xff[\x00"s,
     .loaded = {.file = "", .port = "COM1", .speed = 19200, .eeprom = 0},
     .view = {.fileName = "",
              .portIndex = 0,
              .speedIndex = 3,
              .eepromTicked = false,
              .fileValid = false},
     .saved = "\x01\x02\xff[\x00\n[Setup]\nFile=\nPort=COM1\nSpeed=19200\nEeprom=0\n"s},
};

// The setup that Load filled goes into Save unchanged, so the file shows what a user gets who
// starts the program and closes it again. That is why a value replaced on load, such as Port=com2,
// stands as COM1 in the file afterwards.
TEST(SettingsFile, LoadChecksAndSaveWritesBack) {
    for (const auto& c : kLoadCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a directory of its own, so no settings file from an earlier row can be
        // read by the next one.
        test::TempDir dir;
        // The rows with a valid file name this one. Its single line is the end-of-file record of
        // Intel HEX: no data bytes, address 0, type 01 and the checksum FF, which brings the sum
        // of the bytes to 0 modulo 256.
        test::WriteFile(dir / "blink.hex", ":00000001FF\n");
        // A directory under the name that the row "file is a directory" loads, so that the path
        // exists and still must not count as a valid file.
        std::filesystem::create_directory(dir / "hexes");
        if (c.ini)
            test::WriteFile(dir / "tervolt.ini", Expand(*c.ini, dir));

        SettingsFile settings(dir.Dir());
        tervolt::Setup setup;
        // One call gives both results: the setup through the reference and the view as the return
        // value. They are compared member by member so that a failure names the value that
        // differs, which means a member added to either type needs a line of its own here.
        const tervolt::SetupView view = settings.Load(setup);
        EXPECT_EQ(setup.file, Expand(c.loaded.file, dir));
        EXPECT_EQ(setup.port, c.loaded.port);
        EXPECT_EQ(setup.speed, c.loaded.speed);
        EXPECT_EQ(setup.eeprom, c.loaded.eeprom);
        EXPECT_EQ(setup.part, c.loaded.part);
        EXPECT_EQ(setup.reset, c.loaded.reset);
        EXPECT_EQ(setup.resetAfter, c.loaded.resetAfter);
        EXPECT_EQ(view.fileName, c.view.fileName);
        EXPECT_EQ(view.portIndex, c.view.portIndex);
        EXPECT_EQ(view.speedIndex, c.view.speedIndex);
        EXPECT_EQ(view.eepromTicked, c.view.eepromTicked);
        EXPECT_EQ(view.fileValid, c.view.fileValid);
        // The order of the entries counts too: Reset is expected before ResetAfter.
        EXPECT_EQ(view.replaced, c.replaced);

        settings.Save(setup);
        // The whole file is compared, not just the keys, so lost comments, changed line endings or
        // a dropped byte-order mark fail here.
        EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), Expand(c.saved, dir));
        // Anything beyond these three names would be something the save left behind. In the row
        // without a settings file this also shows that the save created one.
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"blink.hex", "hexes", "tervolt.ini"}));
    }
}

// The console's keys: read without disturbing the four, and written only
// where the file has them or they leave their defaults, so the file of
// someone who never used the console stays as it was.
TEST(SettingsFile, ConsoleKeysLoadedAndSavedBesideTheFour) {
    // The two console setups are independent: loaded is what the file must give, saved is what is
    // handed to Save afterwards, as if the user had changed the choices in between. The text
    // expected in written therefore follows from ini and saved together.
    struct Case {
        const char* name;
        std::string ini;
        ConsoleSetup loaded;
        ConsoleSetup saved;
        std::string written;
    };
    // The four values are all ones the load accepts as they are, so the save writes the same lines
    // back and a difference in the file can only come from the console keys.
    const std::string four = "File=@/blink.hex\nPort=COM1\nSpeed=19200\nEeprom=0\n";
    // A key is never taken out again. Where the file has monitor=9600 and the setup saved is the
    // default, the line becomes "monitor=" in its old place and spelling, and the tick becomes 0.
    // Without such a line the default adds nothing. A key that is present is also rewritten in
    // plain form: both "yes" and "$1" are read as integers and come back as 0 and 1.
    const Case cases[] = {
        {.name = "none, left at the defaults: the file keeps its four keys",
         .ini = "[Setup]\n" + four,
         .loaded = {},
         .saved = {},
         .written = "[Setup]\n" + four},
        {.name = "none, then chosen: added after the four",
         .ini = "[Setup]\n" + four,
         .loaded = {},
         .saved = {.monitor = "115200", .terminalAfterWriting = true},
         .written = "[Setup]\n" + four + "Monitor=115200\nTerminalAfterWriting=1\n"},
        {.name = "there, in any case, replaced in place, the rest kept",
         .ini = "[setup]\nmonitor=9600\nX=y\nterminalafterwriting=1\n" + four + "[Ports]\n",
         .loaded = {.monitor = "9600", .terminalAfterWriting = true},
         .saved = {},
         .written = "[setup]\nmonitor=\nX=y\nterminalafterwriting=0\n" + four + "[Ports]\n"},
        {.name = "the integer reading: only 1 is on",
         .ini = "[Setup]\nTerminalAfterWriting=yes\n" + four,
         .loaded = {},
         .saved = {},
         .written = "[Setup]\nTerminalAfterWriting=0\n" + four},
        {.name = "the integer reading: $1 is 1",
         .ini = "[Setup]\nTerminalAfterWriting=$1\n" + four,
         .loaded = {.monitor = "", .terminalAfterWriting = true},
         .saved = {.monitor = "", .terminalAfterWriting = true},
         .written = "[Setup]\nTerminalAfterWriting=1\n" + four},
        {.name = "write on change ticked: added, alone",
         .ini = "[Setup]\n" + four,
         .loaded = {},
         .saved = {.monitor = "", .writeOnChange = true},
         .written = "[Setup]\n" + four + "WriteOnChange=1\n"},
        {.name = "write on change there: read, and cleared in place",
         .ini = "[Setup]\nWriteOnChange=1\n" + four,
         .loaded = {.monitor = "", .writeOnChange = true},
         .saved = {},
         .written = "[Setup]\nWriteOnChange=0\n" + four},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::WriteFile(dir / "blink.hex", ":00000001FF\n");
        test::WriteFile(dir / "tervolt.ini", Expand(c.ini, dir));
        SettingsFile settings(dir.Dir());
        tervolt::Setup setup;
        settings.Load(setup);
        // Load does not hand out the console keys; they come from this separate call. It is made
        // before the save, which changes those lines.
        EXPECT_EQ(settings.LoadConsole(), c.loaded);
        // The second argument is what brings the console keys into the save. It is a pointer that
        // the other saves in these tests leave out, and they then write the four keys alone.
        settings.Save(setup, &c.saved);
        EXPECT_EQ(test::ReadFile(dir / "tervolt.ini"), Expand(c.written, dir));
    }
}

}  // namespace
}  // namespace tervolt
