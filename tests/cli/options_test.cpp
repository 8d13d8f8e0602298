// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "cli/options.h"

namespace tervolt::cli {
namespace {

Command Parse(std::vector<std::string> args) {
    return ParseArguments(args);
}

TEST(Options, DownloadWithEveryOption) {
    const auto command = Parse({"--port", "COM3", "--speed=56000", "--eeprom", "--search-timeout",
                                "2.5", "--dry-run", "app.hex"});
    const auto* options = std::get_if<Options>(&command);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->port, "COM3");
    EXPECT_EQ(options->speed, "56000");
    EXPECT_EQ(options->eeprom, true);
    EXPECT_EQ(options->searchTimeout, std::chrono::milliseconds(2500));
    EXPECT_TRUE(options->dryRun);
    EXPECT_EQ(options->hexFile, "app.hex");
}

TEST(Options, LeftOutOptionsStayUnsetForTheSettingsFile) {
    const auto command = Parse({"app.hex"});
    const auto* options = std::get_if<Options>(&command);
    ASSERT_NE(options, nullptr);
    EXPECT_FALSE(options->port);
    EXPECT_FALSE(options->speed);
    EXPECT_FALSE(options->eeprom);
    EXPECT_EQ(options->searchTimeout, std::chrono::seconds(30));
    EXPECT_FALSE(options->dryRun);
}

TEST(Options, PortsDevicePathsAndFileAfterDoubleDash) {
    struct Case {
        std::vector<std::string> args;
        std::string port, file;
    } cases[] = {
        {{"--port", "/tmp/ttyPIC", "a.hex"}, "/tmp/ttyPIC", "a.hex"},
        {{"a.hex", "--port=./tty"}, "./tty", "a.hex"},
        {{"--port", "COM6", "--", "--odd.hex"}, "COM6", "--odd.hex"},
        {{"--port", "COM1", "-"}, "COM1", "-"},
    };
    for (const auto& c : cases) {
        const auto command = Parse(c.args);
        const auto* options = std::get_if<Options>(&command);
        ASSERT_NE(options, nullptr) << c.args[0];
        EXPECT_EQ(options->port, c.port);
        EXPECT_EQ(options->hexFile, c.file);
    }
}

TEST(Options, LastEepromChoiceCounts) {
    const auto on = Parse({"--no-eeprom", "--eeprom", "a.hex"});
    const auto off = Parse({"--eeprom", "--no-eeprom", "a.hex"});
    EXPECT_EQ(std::get<Options>(on).eeprom, true);
    EXPECT_EQ(std::get<Options>(off).eeprom, false);
}

TEST(Options, SearchTimeouts) {
    struct Case {
        std::string text;
        long ms;
    } cases[] = {{"0", 0},    {"1", 1000},         {"0.25", 250},
                 {".5", 500}, {"86400", 86400000}, {"7.", 7000}};
    for (const auto& c : cases) {
        const auto command = Parse({"--search-timeout", c.text, "a.hex"});
        ASSERT_TRUE(std::holds_alternative<Options>(command)) << c.text;
        EXPECT_EQ(std::get<Options>(command).searchTimeout.count(), c.ms) << c.text;
    }
}

TEST(Options, HelpAndVersion) {
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(Parse({"--help"})));
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(Parse({"a.hex", "-h"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(Parse({"--version"})));
    EXPECT_EQ(VersionText(), "tervolt-cli 1.07\n");
}

TEST(Options, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, "no HEXFILE"},
        {{"a.hex", "b.hex"}, "only one HEXFILE"},
        {{"--speed", "115200", "a.hex"}, "2400, 4800, 9600, 19200, 38400 or 56000, not '115200'"},
        {{"--speed", "19200x", "a.hex"}, "not '19200x'"},
        {{"a.hex", "--speed"}, "--speed must be one of"},
        {{"--port", "com2", "a.hex"}, "COM1 to COM6 or a device path, not 'com2'"},
        {{"--port", "COM0", "a.hex"}, "not 'COM0'"},
        {{"--port", "ttyUSB0", "a.hex"}, "not 'ttyUSB0'"},
        {{"a.hex", "--port"}, "--port needs"},
        {{"--search-timeout", "-1", "a.hex"}, "not '-1'"},
        {{"--search-timeout", "abc", "a.hex"}, "not 'abc'"},
        {{"--search-timeout", "1e3", "a.hex"}, "not '1e3'"},
        {{"--search-timeout", "86401", "a.hex"}, "not '86401'"},
        {{"--search-timeout", ".", "a.hex"}, "not '.'"},
        {{"--search-timeout=", "a.hex"}, "not ''"},
        {{"--verbose", "a.hex"}, "unknown option '--verbose'"},
        {{"--eeprom=1", "a.hex"}, "--eeprom takes no value"},
        {{"--port", "", "a.hex"}, "not ''"},
        {{""}, "HEXFILE is empty"},
    };
    for (const auto& c : cases) {
        const auto command = Parse(c.args);
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr) << testing::PrintToString(c.args);
        EXPECT_NE(error->reason.find(c.says), std::string::npos)
            << testing::PrintToString(c.args) << " gave: " << error->reason;
    }
}

TEST(Options, HelpListsEveryOptionAndExitStatus) {
    const std::string help = HelpText();
    for (const char* text :
         {"--port", "--speed", "--eeprom", "--no-eeprom", "--search-timeout", "--dry-run", "--help",
          "--version", "HEXFILE", "  0 ", "  1 ", "  2 ", "  3 ", "  130 ", "56000"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

}  // namespace
}  // namespace tervolt::cli
