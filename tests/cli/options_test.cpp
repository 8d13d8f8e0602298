// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "cli/options/options.h"
#include "cli/options/port_values.h"

namespace tervolt::cli {
namespace {

// Turns argument lists into a Command with ParseArguments and checks which alternative of that
// variant comes back: Options for a run on a file, UsageError with its reason for a refused line,
// or a request such as ShowHelp, ListPorts or RunDoctorCheck. Parse passes the list on unchanged,
// so the lists hold no program name. Larger tests walk a table of cases and label failures with
// the input, since one assertion serves many rows. NearestOption, ChooseBoardPorts and
// ReadWordRange are also called directly, as their edge cases are easier to reach that way.
Command Parse(std::vector<std::string> args) {
    return ParseArguments(args);
}

TEST(Options, DownloadWithEveryOption) {
    // Values come in both spellings here, as the next argument and after an equals sign, and both
    // must end up in the same fields.
    const auto command = Parse({"--port", "COM3", "--speed=56000", "--eeprom", "--search-timeout",
                                "2.5", "--dry-run", "app.hex"});
    // The pointer from get_if points into command, so the result needs a name: taken from a
    // temporary it would dangle on the next line.
    const auto* options = std::get_if<Options>(&command);
    // ASSERT leaves the test when another alternative is held, so the null pointer is not
    // dereferenced below.
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->ports, std::vector<std::string>{"COM3"});
    EXPECT_EQ(options->speed, 56000u);
    EXPECT_EQ(options->eeprom, true);
    // The argument counts seconds and may have a fraction, while the field is held to the
    // millisecond: 2.5 becomes 2500.
    EXPECT_EQ(options->searchTimeout, std::chrono::milliseconds(2500));
    EXPECT_TRUE(options->dryRun);
    EXPECT_EQ(options->hexFile, "app.hex");
}

// A value missing from the command line must stay distinguishable from one that was given, or the
// settings file could not fill it in. The timeout and the verbosity differ: the parser gives them
// a value of its own.
TEST(Options, LeftOutOptionsStayUnsetForTheSettingsFile) {
    const auto command = Parse({"app.hex"});
    const auto* options = std::get_if<Options>(&command);
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->ports.empty());
    EXPECT_FALSE(options->speed);
    EXPECT_FALSE(options->eeprom);
    // Not left empty: with no --search-timeout the result is already 30 seconds.
    EXPECT_EQ(options->searchTimeout, std::chrono::seconds(30));
    EXPECT_FALSE(options->dryRun);
    EXPECT_EQ(options->verbosity, Verbosity::Normal);

    // HEXFILE too may be left to the settings file's File=.
    const auto bare = Parse({"--eeprom"});
    // std::get throws when the variant holds something else, so the alternative is asserted first.
    ASSERT_TRUE(std::holds_alternative<Options>(bare));
    // hexFile is tested for presence here, not for its text: a line of options alone is accepted
    // and leaves it empty.
    EXPECT_FALSE(std::get<Options>(bare).hexFile);
}

TEST(Options, ShortOptionsAloneBundledAndJoinedToTheirValue) {
    // In -nE two flags share one dash: n sets the dry run and E turns the EEPROM off. -b115200 and
    // -pCOM4 carry their value without a space, and the last of them shows that options still
    // count after HEXFILE.
    const auto command = Parse({"-p", "COM2", "-b115200", "-nE", "-v", "a.hex", "-pCOM4"});
    const auto* options = std::get_if<Options>(&command);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->ports, (std::vector<std::string>{"COM2", "COM4"}));
    EXPECT_EQ(options->speed, 115200u);
    EXPECT_EQ(options->eeprom, false);
    EXPECT_TRUE(options->dryRun);
    EXPECT_EQ(options->verbosity, Verbosity::Verbose);
    EXPECT_EQ(options->hexFile, "a.hex");
    // Case matters for short options: -V asks for the version, while -v above only raises the
    // verbosity.
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(Parse({"-V"})));
}

TEST(Options, LastOfQuietAndVerboseCounts) {
    // Both orders are tried, so neither option can win by rank; the one further right decides. A
    // refused line would make std::get throw and fail the test.
    EXPECT_EQ(std::get<Options>(Parse({"-v", "--quiet", "a.hex"})).verbosity, Verbosity::Quiet);
    EXPECT_EQ(std::get<Options>(Parse({"-q", "-v", "a.hex"})).verbosity, Verbosity::Verbose);
}

TEST(Options, AnySpeedFrom300To1000000) {
    // Both ends of the range are included, and rates between them need not be standard ones.
    for (const char* rate : {"300", "2400", "56000", "57600", "115200", "1000000"}) {
        const auto command = Parse({"--speed", rate, "a.hex"});
        ASSERT_TRUE(std::holds_alternative<Options>(command)) << rate;
        EXPECT_EQ(std::get<Options>(command).speed, std::stoul(rate));
    }
    // 299 and 1000001 lie one outside the range. 019200, +9600, 9600.0 and 12e4 would be in range
    // if read as numbers (12e4 is 120000), so they are refused for how they are written: only
    // plain digits without a leading zero pass.
    for (const char* rate : {"299", "1000001", "0", "019200", "+9600", "9600.0", "", "12e4"}) {
        const auto command = Parse({"--speed", rate, "a.hex"});
        const auto* error = std::get_if<UsageError>(&command);
        ASSERT_NE(error, nullptr) << rate;
        // The reason names the whole range for malformed text as well as for a number out of
        // range.
        EXPECT_NE(error->reason.find("from 300 to 1000000"), std::string::npos) << error->reason;
    }
}

TEST(Options, MistypedLongOptionsFindTheNearest) {
    struct Case {
        const char* typed;
        // nullopt means that no option is close enough to suggest.
        std::optional<std::string> nearest;
    } cases[] = {
        {.typed = "--prot", .nearest = "--port"},
        {.typed = "--pot", .nearest = "--port"},
        {.typed = "--sped", .nearest = "--speed"},
        {.typed = "--eprom", .nearest = "--eeprom"},
        {.typed = "--no-eprom", .nearest = "--no-eeprom"},
        {.typed = "--dryrun", .nearest = "--dry-run"},
        {.typed = "--verbos", .nearest = "--verbose"},
        {.typed = "--serch-timeout", .nearest = "--search-timeout"},
        {.typed = "--sea", .nearest = "--search-timeout"},  // the start of one option only
        {.typed = "--bogus", .nearest = std::nullopt},
        {.typed = "--x", .nearest = std::nullopt},
        {.typed = "-x", .nearest = std::nullopt},
    };
    // Two ways lead to a suggestion: a small slip such as swapped or missing letters, or the
    // unfinished start of a single option. --sea lacks eleven characters of --search-timeout, so
    // only the second way can find it. A new option starting with the same letters would make that
    // row ambiguous.
    for (const auto& c : cases) EXPECT_EQ(NearestOption(c.typed), c.nearest) << c.typed;

    // The suggestion must also reach the user: the message quotes the argument whole, with its
    // =COM2, although only the name before the equals sign can be matched to --port.
    const auto command = Parse({"--prot=COM2", "a.hex"});
    const auto* error = std::get_if<UsageError>(&command);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->reason, "unknown option '--prot=COM2' (did you mean --port?)");
}

TEST(Options, PortsDevicePathsAndFileAfterDoubleDash) {
    // COM names, auto and all are recognised in any case and stored in one spelling, so com2
    // becomes COM2 and AUTO becomes auto. Device paths stay as typed. After a double dash even
    // --odd.hex is a file, and a single dash is taken as HEXFILE rather than as an option.
    struct Case {
        std::vector<std::string> args;
        std::string port, file;
    } cases[] = {
        {.args = {"--port", "/tmp/ttyPIC", "a.hex"}, .port = "/tmp/ttyPIC", .file = "a.hex"},
        {.args = {"a.hex", "--port=./tty"}, .port = "./tty", .file = "a.hex"},
        {.args = {"--port", "COM6", "--", "--odd.hex"}, .port = "COM6", .file = "--odd.hex"},
        {.args = {"--port", "COM1", "-"}, .port = "COM1", .file = "-"},
        {.args = {"--port", "com2", "a.hex"}, .port = "COM2", .file = "a.hex"},
        {.args = {"-p", "cOm5", "a.hex"}, .port = "COM5", .file = "a.hex"},
        {.args = {"--port", "auto", "a.hex"}, .port = "auto", .file = "a.hex"},
        {.args = {"--port=AUTO", "a.hex"}, .port = "auto", .file = "a.hex"},
        // Every adapter, not a device called /dev/all.
        {.args = {"--port", "all", "a.hex"}, .port = "all", .file = "a.hex"},
        {.args = {"-pALL", "a.hex"}, .port = "all", .file = "a.hex"},
    };
    for (const auto& c : cases) {
        const auto command = Parse(c.args);
        const auto* options = std::get_if<Options>(&command);
        ASSERT_NE(options, nullptr) << c.args[0];
        // Comparing the whole vector also proves that exactly one port was stored.
        EXPECT_EQ(options->ports, std::vector<std::string>{c.port});
        EXPECT_EQ(options->hexFile, c.file);
    }
}

// The order is that of the command line, whatever the spelling and whichever side of HEXFILE a
// port stands on.
TEST(Options, EveryPortIsKeptInOrderForABatch) {
    const auto command =
        Parse({"--port", "/dev/ttyUSB1", "a.hex", "--port=COM2", "--port", "./tty"});
    const auto* options = std::get_if<Options>(&command);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->ports, (std::vector<std::string>{"/dev/ttyUSB1", "COM2", "./tty"}));
}

// ChooseBoardPorts gets the ports given and a function that finds adapters. Named ports come back
// as they are, a lone "all" is replaced by what was found, and "all" beside another port or with
// no adapter found is refused.
TEST(BoardPorts, AllStandsForEveryAdapterFoundAndGoesAlone) {
    using Ports = std::vector<std::string>;
    const Ports two{"/dev/ttyUSB0", "/dev/ttyACM0"};
    struct Case {
        Ports given, found;
        // The alternative held here selects which half of the loop's check applies.
        std::variant<Ports, std::string> chosen;  // the ports, or the refusal's text
        // Follows from the given list alone: "all" counts as several boards even when a single
        // adapter, or none, is found.
        bool several;
    } cases[] = {
        {.given = {"COM1"}, .found = {}, .chosen = Ports{"COM1"}, .several = false},
        {.given = {"COM1", "/dev/ttyUSB3"},
         .found = two,
         .chosen = Ports{"COM1", "/dev/ttyUSB3"},
         .several = true},
        {.given = {"all"}, .found = two, .chosen = two, .several = true},
        {.given = {"all"},
         .found = {"/dev/ttyUSB0"},
         .chosen = Ports{"/dev/ttyUSB0"},
         .several = true},
        // The adapters' kind is the system's word ("USB or ACM" on Linux).
        {.given = {"all"},
         .found = {},
         .chosen = std::string("serial adapter was found"),
         .several = true},
        {.given = {"COM1", "all"},
         .found = two,
         .chosen = std::string("give no other --port"),
         .several = true},
    };
    for (const auto& c : cases) {
        bool asked = false;
        // The callback stands in for the search of the machine. It records that it was called, so
        // the test can check when discovery happens and not just what comes of it.
        const auto chosen = ChooseBoardPorts(c.given, [&] {
            asked = true;
            return c.found;
        });
        const std::string label = testing::PrintToString(c.given);
        EXPECT_EQ(WritesSeveralBoards(c.given), c.several) << label;
        if (const auto* ports = std::get_if<Ports>(&c.chosen)) {
            ASSERT_TRUE(chosen) << label;
            EXPECT_EQ(*chosen, *ports) << label;
        } else {
            ASSERT_FALSE(chosen) << label;
            // Only a fragment is compared, because part of the message varies with the system.
            EXPECT_NE(chosen.error().reason.find(std::get<std::string>(c.chosen)),
                      std::string::npos)
                << label;
        }
        // Discovery runs only for "all" alone, so named ports never touch udev.
        EXPECT_EQ(asked, c.given == Ports{"all"}) << label;
    }
}

// --eeprom and --no-eeprom set one field, so the later replaces the earlier in both orders instead
// of being refused as a contradiction.
TEST(Options, LastEepromChoiceCounts) {
    const auto on = Parse({"--no-eeprom", "--eeprom", "a.hex"});
    const auto off = Parse({"--eeprom", "--no-eeprom", "a.hex"});
    EXPECT_EQ(std::get<Options>(on).eeprom, true);
    EXPECT_EQ(std::get<Options>(off).eeprom, false);
}

// A bootloader may occupy two ranges: every --reserve counts, in order.
TEST(Options, EveryReserveIsKept) {
    const auto command = Parse({"--reserve", "0x1F00-0x1FFF", "a.hex", "--reserve=0-3"});
    const auto* options = std::get_if<Options>(&command);
    ASSERT_NE(options, nullptr);
    // Both ends belong to a range: {0, 3} covers four words. The ranges stay in the order given
    // and are neither sorted nor merged.
    EXPECT_EQ(options->reserve, (std::vector<WordRange>{{0x1F00, 0x1FFF}, {0, 3}}));
    EXPECT_TRUE(std::get<Options>(Parse({"a.hex"})).reserve.empty());
}

TEST(Options, SearchTimeouts) {
    struct Case {
        std::string text;
        long ms;
    } cases[] = {
        {.text = "0", .ms = 0},     {.text = "1", .ms = 1000},         {.text = "0.25", .ms = 250},
        {.text = ".5", .ms = 500},  {.text = "86400", .ms = 86400000}, {.text = "7.", .ms = 7000},
        {.text = "0.001", .ms = 1}, {.text = "0.0015", .ms = 1},       {.text = "0.000", .ms = 0}};
    for (const auto& c : cases) {
        const auto command = Parse({"--search-timeout", c.text, "a.hex"});
        ASSERT_TRUE(std::holds_alternative<Options>(command)) << c.text;
        EXPECT_EQ(std::get<Options>(command).searchTimeout.count(), c.ms) << c.text;
    }
}

// The texts are kept as given: the settings file's Reset= is text too, and
// the later of two counts.
TEST(Options, ResetSequencesBeforeAndAfter) {
    // The two options fill separate fields, so the second --reset replaces the first and leaves
    // --reset-after alone.
    const auto command =
        Parse({"--reset", "R1,W50,R0", "--reset-after=none", "--reset", "D0,W250,D1", "a.hex"});
    const auto* options = std::get_if<Options>(&command);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->reset, "D0,W250,D1");
    EXPECT_EQ(options->resetAfter, "none");
}

TEST(Options, HelpAndVersion) {
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(Parse({"--help"})));
    // A request for help wins over a HEXFILE given before it.
    EXPECT_TRUE(std::holds_alternative<ShowHelp>(Parse({"a.hex", "-h"})));
    EXPECT_TRUE(std::holds_alternative<ShowVersion>(Parse({"--version"})));
    EXPECT_TRUE(std::holds_alternative<ListPorts>(Parse({"--list-ports"})));
    EXPECT_TRUE(std::holds_alternative<RunDoctorCheck>(Parse({"--doctor"})));
    EXPECT_TRUE(std::holds_alternative<RunDoctorCheck>(Parse({"--doctor", "--port", "COM3"})));
    // With network ports, as HEXFILE or --port, the doctor probes them;
    // plain --doctor and a device port leave it to the machine's checks.
    EXPECT_TRUE(
        std::get<RunDoctorCheck>(Parse({"--doctor", "--port", "COM3"})).networkPorts.empty());
    // A network address given in HEXFILE's place joins those from --port in one list, in command
    // line order, and --connect-timeout is read in seconds like the search timeout.
    const auto probe =
        std::get<RunDoctorCheck>(Parse({"--doctor", "rfc2217://rack4:3003", "--port",
                                        "tcp://[::1]:4000", "--connect-timeout", "2"}));
    EXPECT_EQ(probe.networkPorts,
              (std::vector<std::string>{"rfc2217://rack4:3003", "tcp://[::1]:4000"}));
    EXPECT_EQ(probe.connectTimeout, std::chrono::milliseconds(2000));
    // The same host was accepted above with :3003 after it; without a port number the address is a
    // usage error.
    EXPECT_TRUE(std::holds_alternative<UsageError>(Parse({"--doctor", "rfc2217://rack4"})));
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with the program's name and version.
    EXPECT_EQ(VersionText().rfind("tervolt-cli 1.07\n", 0), 0u);
    EXPECT_NE(VersionText().find("GPL-2.0-or-later"), std::string::npos);
}

// Each row gives a line that must be refused and a piece of the reason. Short options are reported
// by their long name (-b as --speed), and values are quoted as typed, so com0 is not shown in
// capitals. An equals sign with nothing after it still counts as a value: --quiet= is refused for
// having one, --search-timeout= for an empty one.
TEST(Options, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {.args = {"a.hex", "b.hex"}, .says = "only one HEXFILE"},
        {.args = {"--speed", "2000000", "a.hex"},
         .says = "--speed needs a rate from 300 to 1000000 Bd, not '2000000'"},
        {.args = {"--speed", "19200x", "a.hex"}, .says = "not '19200x'"},
        {.args = {"a.hex", "--speed"}, .says = "--speed needs a rate"},
        {.args = {"a.hex", "-b"}, .says = "--speed needs a rate"},
        {.args = {"--port", "COM0", "a.hex"},
         .says = "COM1 to COM6, auto, all or a device, not 'COM0'"},
        {.args = {"--port", "com0", "a.hex"}, .says = "not 'com0'"},
        {.args = {"a.hex", "--port"}, .says = "--port needs"},
        {.args = {"--search-timeout", "-1", "a.hex"}, .says = "not '-1'"},
        {.args = {"--search-timeout", "abc", "a.hex"}, .says = "not 'abc'"},
        {.args = {"--search-timeout", "1e3", "a.hex"}, .says = "not '1e3'"},
        {.args = {"--search-timeout", "86401", "a.hex"}, .says = "not '86401'"},
        {.args = {"--search-timeout", ".", "a.hex"}, .says = "not '.'"},
        // Shorter than a millisecond would read as no limit at all.
        {.args = {"--search-timeout", "0.0005", "a.hex"},
         .says = "from 0.001 to 86400, or 0 for no limit"},
        {.args = {"--search-timeout", "0.0009", "a.hex"}, .says = "not '0.0009'"},
        {.args = {"--search-timeout=", "a.hex"}, .says = "not ''"},
        {.args = {"--bogus", "a.hex"}, .says = "unknown option '--bogus'"},
        {.args = {"-x", "a.hex"}, .says = "unknown option '-x'"},
        {.args = {"--eeprom=1", "a.hex"}, .says = "--eeprom takes no value"},
        {.args = {"--quiet=", "a.hex"}, .says = "--quiet takes no value"},
        {.args = {"--port", "", "a.hex"}, .says = "not ''"},
        {.args = {""}, .says = "HEXFILE is empty"},
        {.args = {"--port", "COM2", "--port", "COM2", "a.hex"},
         .says = "--port 'COM2' given twice"},
        {.args = {"--repeat", "--port", "COM1", "--port", "COM2", "a.hex"},
         .says = "single --port"},
        {.args = {"--repeat", "--dry-run", "a.hex"}, .says = "do not go together"},
        {.args = {"--repeat", "--port", "all", "a.hex"}, .says = "single --port"},
        {.args = {"--repeat=yes", "a.hex"}, .says = "--repeat takes no value"},
        {.args = {"--reconnect", "a.hex"},
         .says = "--reconnect is a choice of the console: give --monitor or --monitor-only"},
        {.args = {"--monitor", "--reconnect", "--port", "all", "a.hex"},
         .says = "--reconnect waits for one board's adapter: give one --port"},
        {.args = {"--reset", "D1,R1,W250,R2", "a.hex"},
         .says = "--reset 'D1,R1,W250,R2': 'R2' is no step"},
        {.args = {"--reset-after=", "a.hex"}, .says = "--reset-after '': an empty reset sequence"},
        {.args = {"a.hex", "--reset"},
         .says = "--reset needs a reset sequence such as D1,R1,W250,R0"},
        {.args = {"a.hex", "--reset-after"}, .says = "such as D0,R1,W250,R0, none or manual"},
        // One chip, even spelt the same twice.
        {.args = {"--part", "16F877A", "--part", "pic16f877a", "a.hex"},
         .says = "--part given twice, as '16F877A' and 'pic16f877a'"},
    };
    for (const auto& c : cases) {
        const auto command = Parse(c.args);
        const auto* error = std::get_if<UsageError>(&command);
        // Also catches a line that is accepted by mistake, which holds Options and leaves the
        // pointer null.
        ASSERT_NE(error, nullptr) << testing::PrintToString(c.args);
        EXPECT_NE(error->reason.find(c.says), std::string::npos)
            << testing::PrintToString(c.args) << " gave: " << error->reason;
    }
}

TEST(Options, HelpListsEveryOptionAndExitStatus) {
    const std::string help = HelpText();
    // The exit statuses are searched with the blanks around them: a bare 0 would be found in 56000
    // and prove nothing.
    for (const char* text : {"-p, --port",
                             "-b, --speed",
                             "-e, --eeprom",
                             "-E, --no-eeprom",
                             "--search-timeout",
                             "--reset SEQ",
                             "--reset-after SEQ",
                             "-n, --dry-run",
                             "--repeat",
                             "-q, --quiet",
                             "-v, --verbose",
                             "-h, --help",
                             "-V, --version",
                             "--list-ports",
                             "--doctor",
                             "auto",
                             "all",
                             "HEXFILE",
                             "  0 ",
                             "  1 ",
                             "  2 ",
                             "  3 ",
                             "  130 ",
                             "56000"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// Both ends are inclusive and at most 0x1FFF, so 0x10-0x10 is a range of one word, and the first
// must not exceed the last. A range needs both numbers. Form counts too: 0x000010 is refused
// although its value, 16, would fit.
TEST(ReadWordRange, HexOrDecimalWordsWithinProgramMemory) {
    const struct {
        const char* text;
        std::optional<WordRange> range;
    } cases[] = {
        {.text = "0x1F00-0x1FFF", .range = WordRange{0x1F00, 0x1FFF}},
        {.text = "0X1f00-0x1fFF", .range = WordRange{0x1F00, 0x1FFF}},
        {.text = "0-255", .range = WordRange{0, 255}},
        {.text = "0x10-0x10", .range = WordRange{0x10, 0x10}},
        {.text = "0x1FFF-0x2000", .range = std::nullopt},  // the configuration words
        {.text = "0x20-0x10", .range = std::nullopt},
        {.text = "0x1F00", .range = std::nullopt},
        {.text = "1F00-1FFF", .range = std::nullopt},  // hex only after 0x
        {.text = "0x-0x10", .range = std::nullopt},
        {.text = "-0x10", .range = std::nullopt},
        {.text = "0x10-", .range = std::nullopt},
        {.text = "0x000010-0x20", .range = std::nullopt},
    };
    // Comparing optionals covers both outcomes at once: a refused text equals only nullopt, an
    // accepted one must match in both ends.
    for (const auto& c : cases) EXPECT_EQ(ReadWordRange(c.text), c.range) << c.text;
}

}  // namespace
}  // namespace tervolt::cli
