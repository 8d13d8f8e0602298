// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli as a program, against the virtual target: the tervolt-sim
// program where the dump is what is checked, the in-process target where a
// test must see or steer the traffic.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "base/unique_fd.h"
#include "cli/system/system.h"
#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tests/support/unprivileged.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::RunResult;
using test::TempDir;

const std::string kExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";

// Byte-address regions of the file: program memory, configuration, EEPROM.
constexpr std::uint32_t kConfigBytes = 2 * engine::kConfigStart;
// The engine counts in words and a HEX file in bytes, two to a word, so both starts are doubled.
// EEPROM begins at word 0x2100, which is byte 0x4200 in the file.
constexpr std::uint32_t kEepromBytes = 2 * engine::kEepromStart;

// Runs the program to its end in the test's own directory, so that the only tervolt.ini it can
// meet there is one the test wrote. What it writes to stdout and to stderr arrives together in
// `output`; tests that must tell the two streams apart use CliApart instead.
RunResult Cli(const TempDir& cwd, std::vector<std::string> args, bool terminal = false,
              std::chrono::milliseconds timeout = 60s) {
    // The argument list is a copy, so the program path can go in front as argv[0] without touching
    // the caller's list.
    args.insert(args.begin(), test::CliPath());
    return test::RunToEnd({args, cwd.Path(), terminal}, timeout);
}

// stdout and stderr apart; on a terminal `columns` wide when given.
RunResult CliApart(const TempDir& cwd, std::vector<std::string> args, bool terminal = false,
                   unsigned short columns = 0) {
    args.insert(args.begin(), test::CliPath());
    // Only separateErrors makes the harness fill `errors`; `output` then holds stdout alone. That
    // is what lets a test demand that a message is absent from one stream and present on the
    // other.
    return test::RunToEnd({.argv = args,
                           .cwd = cwd.Path(),
                           .terminal = terminal,
                           .columns = columns,
                           .separateErrors = true},
                          60s);
}

// Splits at line feeds and drops them. A final line feed adds no empty element, so "a\nb\n" gives
// two lines, while an empty line in the middle is kept and a last line without its line feed still
// counts. Empty text gives an empty list, so check the size before using front, back or an index.
// Carriage returns stay in the lines; the forty-column test depends on that.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // Both ways out of the search move `at` forward: past the line feed just found, or to the
        // end of the text, which ends the loop.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Tells whether output meant for a pipe or a file carries terminal drawing. Only the line feed is
// let through, so a carriage return, a bell, an escape or a tab makes it true.
bool HasControlCharacters(const std::string& text) {
    for (const char ch : text) {
        // Plain char may be signed. Without the cast a byte of 0x80 or more, as in UTF-8 text,
        // would be negative, compare below 0x20 and be taken for a control character.
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\n' && (c < 0x20 || c == 0x7F))
            return true;
    }
    return false;
}

// A target whose bootloader never answers the probe.
sim::TargetBehaviour DeafTarget() {
    sim::TargetBehaviour deaf;
    // A count no test can reach rather than a true "never": at about a tenth of a second for a
    // probe, a million probes last more than a day.
    deaf.ignoreProbes = 1000000;
    return deaf;
}

// A HEX file of `records` program records of 16 bytes each.
std::string ProgramFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        std::vector<std::uint8_t> data(16);
        for (int b = 0; b < 16; ++b)
            data[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(r + b);
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00, data) + "\r\n";
    }
    // Without the end record the program refuses the file before it opens the port, and no
    // download test could use it.
    return text + ":00000001FF\r\n";
}

// tervolt-sim with a dump file, for one download.
class Sim {
public:
    // Starts the simulator and returns once its device exists, so a test can pass Device() to the
    // program at once. The order for a test is: construct, run one download, then call Dump().
    explicit Sim(const TempDir& dir, std::vector<std::string> extra = {})
        : dump_(dir.File("dump.hex")), child_(Launch(extra)) {
        // The first line the simulator prints is its device path, and waiting for the line feed
        // makes sure the path is complete. EXPECT is used because the ASSERT macros return from
        // the function, which a constructor does not allow.
        EXPECT_TRUE(child_.WaitForOutput("\n", 10s)) << child_.Output();
        device_ = child_.Output().substr(0, child_.Output().find('\n'));
    }
    const std::string& Device() const { return device_; }
    // Waits for the sim to end (it does after one download) and reads the dump.
    sim::ByteImage Dump() {
        // The dump is read only after the process has ended, so that it is not caught half
        // written. Called without a finished download before it, this waits the ten seconds and
        // fails.
        const auto end = child_.Wait(10s);
        EXPECT_TRUE(end.exited && end.status == 0) << child_.Output();
        std::string error;
        auto image = sim::HexToBytes(test::ReadFile(dump_), &error);
        EXPECT_TRUE(image) << error;
        // On unreadable HEX the failure is already recorded, and an empty image lets the test run
        // on instead of dereferencing nothing.
        return image.value_or(sim::ByteImage{});
    }
    std::string Output() const { return child_.Output(); }

private:
    test::ChildLaunch Launch(const std::vector<std::string>& extra) const {
        // The --once option makes the simulator end after one download, which Dump() waits for.
        // Extra arguments come last, after the fixed ones.
        std::vector<std::string> argv{test::SimPath(), "--dump", dump_, "--once"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return {argv, "", false};
    }
    // Must stay declared before child_. Members are initialised in the order of their declaration,
    // and starting the child calls Launch, which reads this path.
    std::string dump_;
    ChildProcess child_;
    std::string device_;
};

// Decodes the input with the same function as the dump, so that the two images can be compared
// directly. A file that does not decode gives an empty image, which is one reason the callers also
// check that the part they compare is not empty.
sim::ByteImage InputImage(const std::string& path) {
    auto image = sim::HexToBytes(test::ReadFile(path));
    EXPECT_TRUE(image);
    return image.value_or(sim::ByteImage{});
}

TEST(CliDownload, ExampleReproducesProgramMemorySkipsConfigurationAndEepromByDefault) {
    TempDir dir;
    Sim sim(dir);
    const auto run = Cli(dir, {"--port", sim.Device(), kExample});
    EXPECT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.status, 0) << run.output;
    // One search for the joined lines checks their order and that nothing comes between them,
    // which separate searches would not.
    EXPECT_NE(run.output.find("Reset\nSearching for bootloader.\nWriting, please wait !\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nAll OK !\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Progress: 100%  5 records  54 bytes"), std::string::npos)
        << run.output;
    EXPECT_FALSE(HasControlCharacters(run.output)) << run.output;

    const sim::ByteImage dump = sim.Dump();
    const sim::ByteImage input = InputImage(kExample);
    EXPECT_EQ(sim::Slice(dump, 0, kConfigBytes), sim::Slice(input, 0, kConfigBytes));
    // Two empty images would compare equal, so this makes sure the comparison above had program
    // data to compare.
    EXPECT_FALSE(sim::Slice(input, 0, kConfigBytes).empty());
    EXPECT_TRUE(sim::Slice(dump, kConfigBytes, kEepromBytes).empty());
    // The upper bound 0x20000 is simply past anything a 16-bit record address can reach, so the
    // slice runs to the end of the image.
    EXPECT_TRUE(sim::Slice(dump, kEepromBytes, 0x20000).empty());
    // The slices check known regions; comparing the total size also catches a byte written
    // anywhere else.
    EXPECT_EQ(dump.size(), sim::Slice(input, 0, kConfigBytes).size());
}

TEST(CliDownload, ExampleWithEepromWritesTheEepromDataToo) {
    TempDir dir;
    Sim sim(dir);
    // The speed given here is not the default, so the run also shows a complete download at
    // another rate.
    const auto run = Cli(dir, {"--port", sim.Device(), "--eeprom", "--speed", "56000", kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    const sim::ByteImage dump = sim.Dump();
    const sim::ByteImage input = InputImage(kExample);
    EXPECT_EQ(sim::Slice(dump, 0, kConfigBytes), sim::Slice(input, 0, kConfigBytes));
    // Switching EEPROM writing on must not let the configuration words through: they lie between
    // program memory and EEPROM and are still left out.
    EXPECT_TRUE(sim::Slice(dump, kConfigBytes, kEepromBytes).empty());
    EXPECT_EQ(sim::Slice(dump, kEepromBytes, 0x20000), sim::Slice(input, kEepromBytes, 0x20000));
    EXPECT_FALSE(sim::Slice(input, kEepromBytes, 0x20000).empty());
}

TEST(CliDownload, TerminalOutputDrawsTheBarInPlace) {
    TempDir dir;
    Sim sim(dir);
    const auto run = Cli(dir, {"--port", sim.Device(), kExample}, true);
    EXPECT_EQ(run.end.status, 0) << run.output;
    // The carriage return in front is the point of the check: the bar is drawn over itself on one
    // line. The separate "Progress:" lines belong to output that is not a terminal, and are
    // checked to be absent below.
    EXPECT_NE(run.output.find("\r[##############################] 100%  5 records  54 bytes"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\nAll OK !\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Progress:"), std::string::npos);
}

// Settings from tervolt.ini in the working directory, the command line over
// them, and the file left as it was.
TEST(CliDownload, SettingsFileGivesPortSpeedAndEepromAndIsNeverWritten) {
    sim::VirtualTarget target;
    // Atomic because the callback runs on another thread: this one is blocked waiting for the
    // program while the target answers it. After the run it holds the speed seen at the last
    // command.
    std::atomic<std::uint32_t> speed{0};
    target.OnCommand([&](const sim::ReceivedCommand&) { speed = target.HostSpeed(); });
    TempDir dir;
    // File= names a path that does not matter, as the HEX file on the command line goes before it.
    // Port= is only a name; the [Ports] section maps COM3 to the target's real device.
    const std::string ini =
        "[Setup]\r\nFile=/elsewhere/x.hex\r\nPort=COM3\r\nSpeed=56000\r\n"
        "Eeprom=1\r\n\r\n[Ports]\r\nCOM3=" +
        target.DevicePath() + "\r\n";
    const std::string iniPath = dir.Write("tervolt.ini", ini);
    struct stat before {};
    ASSERT_EQ(::stat(iniPath.c_str(), &before), 0);

    auto eepromPackets = [&] {
        unsigned n = 0;
        // Bytes 1 and 2 of a write packet are the word address, high byte first. A packet that
        // starts E3 21 00 gives 0x21 * 256 + 0 = 0x2100, the start of EEPROM, and adds one; E3 00
        // 08 gives 8 and adds nothing. The comparison is worked out before the +=, so n grows by
        // its true or false.
        for (const auto& p : target.WritePackets()) n += p[1] * 256u + p[2] >= engine::kEepromStart;
        return n;
    };
    auto run = Cli(dir, {kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_EQ(speed.load(), 56000u);
    EXPECT_EQ(eepromPackets(), 3u);

    // Forgets the first run's packets. Without this the second count would still hold its three
    // EEPROM packets and five program packets.
    target.ClearRecord();
    run = Cli(dir, {"--no-eeprom", "--speed", "9600", kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_EQ(speed.load(), 9600u);
    EXPECT_EQ(eepromPackets(), 0u);
    EXPECT_EQ(target.WritePackets().size(), 5u);

    EXPECT_EQ(test::ReadFile(iniPath), ini);
    struct stat after {};
    ASSERT_EQ(::stat(iniPath.c_str(), &after), 0);
    // Equal content alone would not show a file written anew under the same name; that would have
    // a new inode number.
    EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced either
}

// Notepad saves UTF-8 with a byte-order mark before "[Setup]": the file is
// read all the same, its HEX file and port too.
TEST(CliDownload, SettingsFileWithAByteOrderMarkIsRead) {
    sim::VirtualTarget target;
    TempDir dir;
    // Were the mark not skipped, the first line would not read as "[Setup]" and the keys under it
    // would belong to no section. The \xBF escape ends where it should only because '[' is no hex
    // digit; a letter from A to F there would be drawn into the escape.
    dir.Write("tervolt.ini", "\xEF\xBB\xBF[Setup]\r\nFile=" + kExample +
                                 "\r\nPort=COM2\r\nSpeed=38400\r\n\r\n[Ports]\r\nCOM2=" +
                                 target.DevicePath() + "\r\n");
    // With no arguments at all, the HEX file, port and speed can only come from the settings file.
    // 38400 is not the default either, so the speed check below cannot pass by chance.
    const auto run = CliApart(dir, {});
    EXPECT_EQ(run.end.status, 0) << run.output << run.errors;
    EXPECT_EQ(target.HostSpeed(), 38400u);
    EXPECT_EQ(target.WritePackets().size(), 5u);
}

// A tervolt.ini that gives no settings is told, and the run goes on with the
// defaults and the command line's options; the file is left as it is.
TEST(CliDownload, SettingsFileThatCannotBeReadIsWarnedAboutAndTheRunGoesOn) {
    struct Case {
        const char* name;
        bool directory;  // tervolt.ini is a directory, else a file of 300 MB
        std::string says;
    };
    const Case cases[] = {
        {.name = "larger than 1 MB", .directory = false, .says = " is larger than 1 MB"},
        {.name = "a directory", .directory = true, .says = " cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target;
        TempDir dir;
        const std::string iniPath = dir.File("tervolt.ini");
        if (c.directory) {
            std::filesystem::create_directory(iniPath);
        } else {
            dir.Write("tervolt.ini", "[Setup]\r\nSpeed=9600\r\n");
            // 300 << 20 is 314,572,800 bytes, far above the 1 MB limit. The file still begins with
            // a valid Speed=9600, so a program that read just its beginning would show itself by
            // using 9600 instead of the default.
            std::filesystem::resize_file(iniPath, 300u << 20);  // sparse: no disk
        }
        const std::string warning =
            "tervolt-cli: warning: " + iniPath + c.says + "; its settings are not used\n";

        auto run = CliApart(dir, {"--port", target.DevicePath(), kExample});
        EXPECT_EQ(run.end.status, 0) << run.errors;
        // Compares the whole of stderr, so the warning must come once, before the port line, with
        // nothing else around it.
        EXPECT_EQ(run.errors, warning + "Port: " + target.DevicePath() + "\n");
        EXPECT_EQ(target.HostSpeed(), 19200u);  // the default, not the file's 9600
        EXPECT_EQ(target.WritePackets().size(), 5u);

        // The dry run reads the settings too and must give the same warning, but it opens no port
        // and so has no port line.
        run = CliApart(dir, {"--dry-run", kExample});
        EXPECT_EQ(run.end.status, 0) << run.errors;
        EXPECT_EQ(run.errors, warning);
        EXPECT_EQ(std::filesystem::is_directory(iniPath), c.directory);
        if (!c.directory) {
            EXPECT_EQ(std::filesystem::file_size(iniPath), 300u << 20);
        }
    }
}

// The values the window would replace without a word are told, each once,
// when the run takes them from the file; what the command line gives
// instead is not warned about.
TEST(CliDownload, SettingsValuesReplacedOnLoadAreWarnedAboutWhenUsed) {
    sim::VirtualTarget target;
    TempDir dir;
    // Each value here is one the program does not take as it stands. COM1 is mapped to the target
    // because it is what Port=com2 falls back to; without that mapping the first case could not
    // reach a device.
    const std::string ini =
        "[Setup]\r\nPort=com2\r\nSpeed=115200\r\nEeprom=yes\r\nReset=D2\r\n\r\n"
        "[Ports]\r\nCOM1=" +
        target.DevicePath() + "\r\n";
    const std::string iniPath = dir.Write("tervolt.ini", ini);
    const std::string lead = "tervolt-cli: warning: " + iniPath + ": ";
    const std::string port = lead + "Port=com2 is replaced by COM1";
    const std::string speed = lead + "Speed=115200 is replaced by 19200";
    const std::string eeprom = lead + "Eeprom=yes is replaced by 0";
    const std::string reset = lead + "Reset=D2 is replaced by D1,R1,W250,R0";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> warnings;
    };
    // The order of the cases matters to the speed check after the loop. The second download runs
    // at 9600 and the third, which takes its speed from the file, at 19200; the later cases do not
    // download. Finding 19200 at the end therefore shows what the third one used.
    const Case cases[] = {
        {.args = {kExample}, .warnings = {port, speed, eeprom, reset}},
        {.args = {"--speed", "9600", "--no-eeprom", "--reset", "default", kExample},
         .warnings = {port}},
        {.args = {"--port", target.DevicePath(), "--eeprom", kExample}, .warnings = {speed, reset}},
        // No port is opened, but the time reported is at the speed replaced.
        {.args = {"--dry-run", kExample}, .warnings = {speed, eeprom, reset}},
        {.args = {"--info", kExample}, .warnings = {speed, eeprom, reset}},
        {.args = {"--info", "-b", "56000", "-E", kExample}, .warnings = {reset}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto run = CliApart(dir, c.args);
        EXPECT_EQ(run.end.status, 0) << run.errors;
        std::vector<std::string> warnings;
        // Keeps only the warnings, since stderr also carries the port line in the downloads.
        // Comparing the lists as a whole then checks the wording, the order and that no warning
        // comes twice.
        for (const auto& line : Lines(run.errors))
            if (line.find("warning") != std::string::npos)
                warnings.push_back(line);
        EXPECT_EQ(warnings, c.warnings) << run.errors;
    }
    EXPECT_EQ(target.HostSpeed(), 19200u);  // the last download's, from the file
    EXPECT_EQ(test::ReadFile(iniPath), ini);
}

TEST(CliDownload, WithoutSettingsFileTheDefaultsAre19200AndNoEeprom) {
    sim::VirtualTarget target;
    std::atomic<std::uint32_t> speed{0};
    target.OnCommand([&](const sim::ReceivedCommand&) { speed = target.HostSpeed(); });
    TempDir dir;
    const auto run = Cli(dir, {"--port", target.DevicePath(), kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_EQ(speed.load(), 19200u);
    EXPECT_EQ(target.WritePackets().size(), 5u);
    // A run without a settings file must not leave one behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("tervolt.ini")));
}

// The download's own texts on stdout; on stderr one line that says what
// failed and where.
TEST(CliExit, FailedDownloadsExitOneAndSayWhereOnStderr) {
    struct Case {
        const char* name;
        sim::TargetBehaviour behaviour;
        std::string file;
        std::vector<std::string> says;
        std::string where;
    };
    sim::TargetBehaviour silent;
    silent.silentAfter = 2;
    sim::TargetBehaviour wrong;
    wrong.wrongReplyAfter = 1;
    sim::TargetBehaviour endRefused;
    endRefused.endReply = sim::ReplyMode::Wrong;
    const Case cases[] = {
        {.name = "silent target",
         .behaviour = silent,
         .file = ProgramFile(5),
         .says = {"Timeout of communication !\n", "Wrong writing !\n", "Writing error !\n"},
         .where = "f.hex: line 3, word 0x0010: no reply in time"},
        {.name = "refused packet",
         .behaviour = wrong,
         .file = ProgramFile(5),
         .says = {"Wrong writing !\n", "Writing error !\n"},
         .where = "f.hex: line 2, word 0x0008: refused by the bootloader, reply "},
        {.name = "refused end",
         .behaviour = endRefused,
         .file = ProgramFile(2),
         .says = {"Wrong writing !\n", "Writing error !\n"},
         .where = "f.hex: end command after line 3: refused by the bootloader, reply "},
    };
    for (const auto& c : cases) {
        sim::VirtualTarget target(c.behaviour);
        TempDir dir;
        const auto run = CliApart(dir, {"--port", target.DevicePath(), dir.Write("f.hex", c.file)});
        EXPECT_TRUE(run.end.exited) << c.name;
        EXPECT_EQ(run.end.status, 1) << c.name << "\n" << run.output;
        for (const auto& text : c.says)
            EXPECT_NE(run.output.find(text), std::string::npos) << c.name << ": " << text << "\n"
                                                                << run.output;
        EXPECT_EQ(run.output.find("All OK !"), std::string::npos) << c.name;
        // The streams are kept apart here, so this shows that the reason line goes to stderr and
        // does not slip in among the download's texts.
        EXPECT_EQ(run.output.find("tervolt-cli:"), std::string::npos) << c.name;
        EXPECT_FALSE(HasControlCharacters(run.output)) << c.name;
        // The device before the reset, then where the run failed.
        const auto lines = Lines(run.errors);
        // An ASSERT, as the two lines are indexed next and a shorter list would be read out of
        // bounds.
        ASSERT_EQ(lines.size(), 2u) << c.name << "\n" << run.errors;
        EXPECT_EQ(lines[0], "Port: " + target.DevicePath()) << c.name;
        // rfind with position 0 can match only at the very start, which makes it a test for a
        // prefix. The two refused cases need it, because their text stops before the reply itself.
        EXPECT_EQ(lines[1].rfind("tervolt-cli: " + dir.Path() + "/" + c.where, 0), 0u)
            << c.name << "\n"
            << run.errors;
    }
}

// A bootloader that does not answer the end command timed out, even when
// the line closes after it (a target that ends with the download): the
// data went in, so the device did not go away while it was written.
TEST(CliExit, SilentEndCommandIsATimeoutNotADeviceGone) {
    for (const bool closesAfter : {false, true}) {
        SCOPED_TRACE(closesAfter ? "line closed after the end command" : "line kept");
        sim::TargetBehaviour mute;
        mute.endReply = sim::ReplyMode::Silent;
        sim::VirtualTarget target(mute);
        // The line is closed from within the callback for the end command, so by then the program
        // has sent the data and had it accepted. In the other round the line stays open and only
        // the reply is missing; both must end in the same message.
        target.OnCommand([&](const sim::ReceivedCommand& c) {
            if (c.command == engine::kEndCommand && closesAfter)
                target.Vanish();
        });
        TempDir dir;
        const auto run =
            CliApart(dir, {"--port", target.DevicePath(), dir.Write("f.hex", ProgramFile(2))});
        EXPECT_EQ(run.end.status, 1) << run.output << run.errors;
        EXPECT_EQ(run.output.find("All OK !"), std::string::npos) << run.output;
        const auto lines = Lines(run.errors);
        ASSERT_FALSE(lines.empty());
        // Looks at the last line only, so other lines may come before the reason; that none of
        // them speaks of a lost device is checked separately.
        EXPECT_EQ(lines.back(), "tervolt-cli: " + dir.Path() +
                                    "/f.hex: end command after line 3: no reply in "
                                    "time")
            << run.errors;
        EXPECT_EQ(run.errors.find("went away"), std::string::npos) << run.errors;
    }
}

TEST(CliExit, QuietPrintsTheResultLineAndErrorsOnly) {
    TempDir dir;
    sim::VirtualTarget good;
    auto run = CliApart(dir, {"-q", "--port", good.DevicePath(), kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    // Compares the complete output, so that even the port line, the phases and the progress must
    // be gone with -q.
    EXPECT_EQ(run.output, "All OK !\n");
    EXPECT_EQ(run.errors, "");

    sim::TargetBehaviour wrong;
    wrong.wrongReplyAfter = 1;
    sim::VirtualTarget refusing(wrong);
    // Run on a terminal, where the bar would otherwise be drawn, to show that --quiet holds there
    // too.
    run = CliApart(dir, {"--quiet", "--port", refusing.DevicePath(), kExample}, true);
    EXPECT_EQ(run.end.status, 1) << run.output;
    // In the order the run told them, as without -q.
    EXPECT_EQ(run.output, "Wrong writing !\nWriting error !\n");
    EXPECT_NE(run.errors.find("refused by the bootloader"), std::string::npos) << run.errors;
}

TEST(CliExit, VerboseTracesEveryPacketAndReplyOnStderr) {
    sim::TargetBehaviour shy;
    shy.ignoreProbes = 2;
    sim::VirtualTarget target(shy);
    TempDir dir;
    const auto run = CliApart(dir, {"-v", "--port", target.DevicePath(), kExample});
    EXPECT_EQ(run.end.status, 0) << run.output << run.errors;
    EXPECT_EQ(run.output.find("tervolt-cli:"), std::string::npos);
    const auto lines = Lines(run.errors);
    // The least number of lines: one for the port, two for the reset timeline, three probes, five
    // writes and one end command, twelve in all. The fixed indexes below need it.
    ASSERT_GE(lines.size(), 1u + 2u + 3u + 5u + 1u) << run.errors;
    EXPECT_EQ(lines[0], "Port: " + target.DevicePath());
    // The line timeline the run uses, before its first pulse.
    EXPECT_EQ(lines[1], "Reset before the search: DTR on, RTS on, 250 ms, RTS off");
    EXPECT_EQ(lines[2], "Reset after the end command: DTR off, RTS on, 250 ms, RTS off");
    EXPECT_EQ(lines[3], "tervolt-cli: probe: sent EA, no reply");
    EXPECT_EQ(lines[5], "tervolt-cli: probe: sent EA, reply EB");
    EXPECT_EQ(lines[6].rfind("tervolt-cli: line ", 0), 0u) << lines[6];
    EXPECT_NE(lines[6].find(", word 0x0000: sent E3 00 00 "), std::string::npos) << lines[6];
    EXPECT_NE(lines[6].find(", reply E7 E4"), std::string::npos) << lines[6];
    EXPECT_EQ(lines.back().rfind("tervolt-cli: end command after line ", 0), 0u);
    EXPECT_NE(lines.back().find(": sent ED, reply E4"), std::string::npos) << lines.back();
    unsigned writes = 0;
    // Counts the lines that trace a write by adding the result of each comparison. Five matches
    // the example's program records, as EEPROM writing is off.
    for (const auto& line : lines) writes += line.find(": sent E3 ") != std::string::npos;
    EXPECT_EQ(writes, 5u);
}

// A file the check refuses: nothing at all on the line, the box on stdout,
// the line and what is wrong on stderr, exit 2; the dry run names the same
// line (or the whole file), lists no line as sent and exits 2 too.
TEST(CliExit, RefusedFileExitsTwoWithNothingOnTheLine) {
    // Four data bytes at address 0. The checksum brings the sum of the record to zero: 04 + 01 +
    // 02 + 03 + 04 is 0x0E, and 0x100 - 0x0E is 0xF2. Where a case is not about the checksum its
    // records have a right one, so that the refusal comes from the rule named and not from a bad
    // sum.
    const std::string data = ":0400000001020304F2\n";
    const std::string end = ":00000001FF\n";
    // The addresses in the cases are chosen at the borders. Data of 0x20 bytes from 0x3FF8 runs to
    // 0x4018 and so past 0x4000, where the configuration begins; from 0x41F0 it runs to 0x4210,
    // past the EEPROM start at 0x4200. Byte 0x4400 is word 0x2200, and 0x2200 - 0x2100 is EEPROM
    // byte 0x100, the first one beyond 256. Byte 0xFFFC is word 0x7FFE, which gives 0x5EFE the
    // same way.
    const struct {
        const char* name;
        // A file may break more than one rule. The one without a colon also lacks its end record,
        // and the faulty line is what is reported.
        std::string file;
        std::string box;
        std::string why;  // after "file: "; one that begins ":" blames the whole file
        // Turns on EEPROM writing for the download in the cases about the EEPROM range. The dry
        // run below is given --eeprom in each case.
        bool eeprom = false;
    } cases[] = {
        {.name = "empty line",
         .file = ":0400000001020304F2\r\n\r\n:00000001FF\r\n",
         .box = "Hex file error !\nEmpty line number 2 !\n",
         .why = "line 2: empty line\n"},
        {.name = "no colon",
         .file = ":0400000001020304F2\nnot a record\n",
         .box = "Hex file error !\nLine number 2 does not begin with the colon !\n",
         .why = "line 2: does not begin with the colon\n"},
        {.name = "wrong checksum",
         .file = ":0400000001020304F3\n:00000001FF\n",
         .box = "Hex file error !\nWrong checksum in line number 1 !\n",
         .why = "line 1: wrong checksum\n"},
        {.name = "beyond 64 KB",
         .file = ":020000040001F9\n:0400000001020304F2\n:00000001FF\n",
         .box = "Hex file error !\nLine number 1 addresses memory beyond 64 KB !\n",
         .why = "line 1: addresses memory beyond 64 KB\n"},
        {.name = "no line",
         .file = "",
         .box = "Hex file error !\nThe file holds no line !\n",
         .why = ": the file holds no line\n"},
        {.name = "cut short: no end record",
         .file = data + data,
         .box = "Hex file error !\nThe file has no end record !\n",
         .why = ": the file has no end record\n"},
        {.name = "Ctrl-Z before the end record",
         .file = data + "\x1A" + end,
         .box = "Hex file error !\nThe file has no end record !\n",
         .why = ": the file has no end record\n"},
        {.name = "data turned into an end record by one damaged character",
         .file = data + ":0400000101020304F2\n" + data + end,
         .box = "Hex file error !\nWrong checksum in line number 2 !\n",
         .why = "line 2: wrong checksum\n"},
        {.name = "end record with a wrong checksum",
         .file = data + ":00000001FE\n",
         .box = "Hex file error !\nWrong checksum in line number 2 !\n",
         .why = "line 2: wrong checksum\n"},
        {.name = "record type 06",
         .file = data + ":00000006FA\n" + end,
         .box = "Hex file error !\nLine number 2 has an unknown record type !\n",
         .why = "line 2: unknown record type\n"},
        {.name = "into the configuration words",
         .file = ":203FF800" + std::string(64, '0') + "A9\n" + end,
         .box = "Hex file error !\nLine number 1 crosses the configuration words !\n",
         .why = "line 1: crosses the configuration words\n"},
        {.name = "from the configuration words into EEPROM",
         .file = data + ":2041F000" + std::string(64, '0') + "AF\n" + end,
         .box = "Hex file error !\nLine number 2 crosses into EEPROM !\n",
         .why = "line 2: crosses into EEPROM\n"},
        {.name = "extended segment address 0x2000",
         .file = ":020000022000DC\n" + data + end,
         .box = "Hex file error !\nLine number 1 moves the records after it by extended segment "
                "address 0x2000 !\n",
         .why = "line 1: moves the records after it by extended segment address 0x2000\n"},
        {.name = "two records whose line break was lost",
         .file = ":0400000001020304F2:0400040005060708DE\n" + end,
         .box = "Hex file error !\nLine number 1 has characters after its checksum !\n",
         .why = "line 1: characters after its checksum\n"},
        {.name = "characters after a record",
         .file = data + ":0400000001020304F2XYZ\n" + end,
         .box = "Hex file error !\nLine number 2 has characters after its checksum !\n",
         .why = "line 2: characters after its checksum\n"},
        {.name = "a character far past blanks after a record",
         .file = ":0400000001020304F2" + std::string(5000, ' ') + "x\n" + end,
         .box = "Hex file error !\nLine number 1 has characters after its checksum !\n",
         .why = "line 1: characters after its checksum\n"},
        {.name = "the next file's first record after the end record, on its line",
         .file = data + ":00000001FF" + data + end,
         .box = "Hex file error !\nLine number 2 has characters after its checksum !\n",
         .why = "line 2: characters after its checksum\n"},
        {.name = "EEPROM that no PIC16F87x has, EEPROM writing on",
         .file = ":02440000AA0010\n" + end,
         .box = "Hex file error !\nLine number 1 writes EEPROM byte 0x100, beyond the PIC16F87x "
                "family's 256 bytes of EEPROM\n",
         .why = "line 1: writes EEPROM byte 0x100, beyond the PIC16F87x family's 256 bytes of "
                "EEPROM\n",
         .eeprom = true},
        {.name = "a record running past byte 0xFFFF, EEPROM writing on",
         .file = data + ":08FFFC000102030405060708D9\n" + end,
         .box = "Hex file error !\nLine number 2 writes EEPROM byte 0x5EFE, beyond the PIC16F87x "
                "family's 256 bytes of EEPROM\n",
         .why = "line 2: writes EEPROM byte 0x5EFE, beyond the PIC16F87x family's 256 bytes of "
                "EEPROM\n",
         .eeprom = true},
        {.name = "odd byte address",
         .file = ":0400010001020304F1\n" + end,
         .box = "Hex file error !\nLine number 1 does not hold whole words !\n",
         .why = "line 1: does not hold whole words\n"},
        {.name = "odd byte count",
         .file = data + ":03000000010203F7\n" + end,
         .box = "Hex file error !\nLine number 2 does not hold whole words !\n",
         .why = "line 2: does not hold whole words\n"},
        {.name = "two files one after the other",
         .file = data + end + "\n" + data + end,
         .box = "Hex file error !\nLine number 4 follows the end record !\n",
         .why = "line 4: follows the end record\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target;
        TempDir dir;
        const std::string file = dir.Write("f.hex", c.file);
        std::vector<std::string> args = {"--port", target.DevicePath(), file};
        if (c.eeprom)
            args.insert(args.begin(), "--eeprom");
        const auto run = Cli(dir, args);
        EXPECT_TRUE(run.end.exited);
        EXPECT_EQ(run.end.status, 2) << run.output;
        // The heading is expected a second time directly after the detail, so the text looked for
        // begins and ends with it.
        EXPECT_NE(run.output.find(c.box + "Hex file error !\n"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("tervolt-cli: " + file + (c.why[0] == ':' ? "" : ": ") + c.why),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Reset"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Writing error !"), std::string::npos) << run.output;
        // Not even a probe may have been sent: the file is checked before the target is touched.
        EXPECT_TRUE(target.Commands().empty());

        const auto dry = Cli(dir, {"--dry-run", "--eeprom", file});
        EXPECT_EQ(dry.end.status, 2) << dry.output;
        const std::string problem = c.why.substr(0, c.why.size() - 1);
        const std::string refused = c.why[0] == ':'
                                        ? problem.substr(2) + ": the download refuses it"
                                        : problem + ": the download refuses the file here";
        EXPECT_NE(dry.output.find(refused), std::string::npos) << dry.output;
        EXPECT_EQ(dry.output.find("All OK !"), std::string::npos) << dry.output;
        EXPECT_EQ(dry.output.find(": sent: "), std::string::npos) << dry.output;
    }
}

// The device goes away (a USB adapter pulled) during the search: the
// search's timeout ending, and on stderr that the device went away.
TEST(CliExit, DeviceGoneDuringTheSearchExitsOne) {
    sim::VirtualTarget target(DeafTarget());
    TempDir dir;
    // Closes the line once three probes have been counted, so that the search is well under way.
    // The search timeout of 0 means no limit, so the lost device is the only thing that can end
    // this run.
    target.OnCommand([&](const sim::ReceivedCommand& c) {
        if (c.command == engine::kProbeCommand && target.ProbeCount() >= 3)
            target.Vanish();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto run = Cli(dir, {"--port", target.DevicePath(), "--search-timeout", "0", kExample});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(run.end.status, 1) << run.output;
    EXPECT_NE(run.output.find("Timeout of communication !\nTimeout of communication,\n"
                              "please check port and ready of PIC for download !\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("tervolt-cli: " + target.DevicePath() + ": device went away\n"),
              std::string::npos)
        << run.output;
}

TEST(CliExit, BootloaderNotFoundWithinTheSearchTimeoutExitsThree) {
    sim::VirtualTarget target(DeafTarget());
    TempDir dir;
    const auto start = std::chrono::steady_clock::now();
    const auto run =
        CliApart(dir, {"--port", target.DevicePath(), "--search-timeout", "1", kExample});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.end.status, 3) << run.output;
    const auto errors = Lines(run.errors);
    ASSERT_EQ(errors.size(), 2u) << run.errors;
    EXPECT_EQ(errors[0], "Port: " + target.DevicePath());
    EXPECT_EQ(errors[1].rfind(
                  "tervolt-cli: " + target.DevicePath() + ": the bootloader did not answer ", 0),
              0u)
        << run.errors;
    // Matches any time from 1.0 to 1.9 s, since the search may go over its limit by the probe then
    // under way.
    EXPECT_NE(errors[1].find(" probes in 1."), std::string::npos) << run.errors;
    EXPECT_NE(run.output.find("Searching for bootloader.\nTimeout of communication !\n"
                              "Timeout of communication,\nplease check port and ready of PIC "
                              "for download !\n"),
              std::string::npos)
        << run.output;
    // The reset pulse and about a second of probes, with generous margins.
    EXPECT_GE(took, 1000ms);
    EXPECT_LT(took, 10s);
    EXPECT_GE(target.ProbeCount(), 3u);
    EXPECT_TRUE(target.WritePackets().empty());
}

// Every time the search reports runs from its own start, so none goes past
// the search timeout by more than a probe: a long reset before it counts in
// none of them, on a terminal's live line, in the reason or in the events.
TEST(CliExit, SearchTimesStayWithinTheSearchTimeoutAfterALongReset) {
    // The reset alone takes more than three times the timeout, and a whole
    // second, which the events count in; a probe adds a tenth.
    constexpr double kTimeout = 0.3;
    // At 0.7 s the bound leaves 0.4 s for a late probe and a slow machine, yet stays below the 1.0
    // s of the reset. A time that wrongly took the reset in would be at least 1.0 and fail.
    constexpr double kBound = kTimeout + 0.4;
    const std::vector<std::string> args{"--search-timeout", "0.3", "--reset", "D1,R1,W1000,R0"};
    // Collects the first group of each match as a number, in the order of the text. The
    // default-constructed iterator marks the end, and no match gives an empty list. The iterator
    // refers to the text and the pattern instead of copying them, which is fine for a temporary
    // pattern because it lives until the call returns.
    const auto secondsIn = [](const std::string& text, const std::regex& pattern) {
        std::vector<double> seconds;
        for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
            seconds.push_back(std::stod((*it)[1]));
        return seconds;
    };
    const std::regex reason(R"(did not answer \d+ probes? in (\d+\.\d) s)");
    const struct {
        const char* name;
        std::vector<std::string> display;
        bool terminal;
    } cases[] = {
        {.name = "terminal", .display = {}, .terminal = true},
        {.name = "events", .display = {"--format", "jsonl"}, .terminal = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VirtualTarget target(DeafTarget());
        TempDir dir;
        std::vector<std::string> argv{"--port", target.DevicePath(), kExample};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), c.display.begin(), c.display.end());
        const auto run = CliApart(dir, argv, c.terminal);
        EXPECT_EQ(run.end.status, 3) << run.output << run.errors;
        // The reason's time is the whole search; the live line's are on the way.
        std::vector<double> whole = secondsIn(run.errors, reason), onTheWay;
        ASSERT_EQ(whole.size(), 1u) << run.errors;
        if (c.terminal) {
            // The live line has the time before the count, while the reason has the count before
            // the time, so this pattern cannot pick up a reason by mistake.
            onTheWay = secondsIn(run.output, std::regex(R"((\d+\.\d) s  \d+ probes?)"));
            EXPECT_FALSE(onTheWay.empty()) << run.output;
        }
        // With this format stdout holds one JSON object on each line. Parsing throws on anything
        // else, so a stray line of plain text fails the test.
        if (!c.display.empty()) {
            std::size_t searches = 0;
            for (const auto& line : Lines(run.output)) {
                const auto event = nlohmann::json::parse(line);
                if (event["event"] == "search") {
                    ++searches;
                    // The search event is sent as the search begins, after the reset of a second.
                    // Zero here shows that the clock starts with the search and not with the run.
                    EXPECT_EQ(event["seconds"], 0) << line;
                }
                if (event["event"] == "result")
                    for (const double t : secondsIn(event["reason"], reason)) whole.push_back(t);
            }
            EXPECT_EQ(searches, 1u) << run.output;
            // One time from the reason on stderr and one from the same reason inside the result
            // event.
            EXPECT_EQ(whole.size(), 2u) << run.output;
        }
        // The times of the whole search must also reach the timeout. The 0.05 allows for their
        // being printed with a single decimal, so the limit is 0.25.
        for (const double seconds : whole)
            EXPECT_GE(seconds, kTimeout - 0.05) << run.output << run.errors;
        // From here the list holds both the times on the way and the final ones, as the upper
        // bound applies to both.
        onTheWay.insert(onTheWay.end(), whole.begin(), whole.end());
        for (const double seconds : onTheWay)
            EXPECT_LT(seconds, kBound) << run.output << run.errors;
    }
}

TEST(CliExit, CtrlCDuringWritingCancelsWith130) {
    sim::TargetBehaviour slow;
    // With 40 ms before each reply, 80 records need at least 3.2 s. The signal sent after the
    // third write therefore arrives long before the download could finish by itself.
    slow.replyDelay = 40ms;
    sim::VirtualTarget target(slow);
    TempDir dir;
    const std::string file = dir.Write("big.hex", ProgramFile(80));
    // Started as a child process and not through Cli, which would return only after the end and
    // leave no moment to send the signal.
    ChildProcess cli({{test::CliPath(), "--port", target.DevicePath(), file}, dir.Path(), false});
    ASSERT_TRUE(target.WaitFor(
        [](const std::vector<sim::ReceivedCommand>& r) {
            unsigned writes = 0;
            for (const auto& c : r) writes += c.command == engine::kWriteCommand;
            return writes >= 3;
        },
        20s));
    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    // The program must catch the signal and exit by itself; a process killed by SIGINT would not
    // count as exited. 130 is the shell's convention for it, 128 plus signal number 2.
    EXPECT_TRUE(end.exited) << cli.Output();
    EXPECT_EQ(end.status, 130) << cli.Output();
    EXPECT_NE(cli.Output().find("Cancel of writing !\n"), std::string::npos) << cli.Output();
    EXPECT_EQ(cli.Output().find("Writing error !"), std::string::npos);
    // A cancelled download must not send the end command, which would tell the bootloader that the
    // program is complete.
    EXPECT_EQ(target.EndCount(), 0u);
    EXPECT_LT(target.WritePackets().size(), 80u);
}

TEST(CliExit, CtrlCDuringAnEndlessSearchCancelsWith130) {
    sim::VirtualTarget target(DeafTarget());
    TempDir dir;
    ChildProcess cli(
        {{test::CliPath(), "--port", target.DevicePath(), "--search-timeout", "0", kExample},
         dir.Path(),
         false});
    // Three commands received mean the search is running. This target answers no probe, so nothing
    // but probes can have arrived.
    ASSERT_TRUE(target.WaitFor(
        [](const std::vector<sim::ReceivedCommand>& r) { return r.size() >= 3; }, 20s));
    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    EXPECT_EQ(end.status, 130) << cli.Output();
    EXPECT_NE(cli.Output().find("Cancel of searching for bootloader.\n"), std::string::npos)
        << cli.Output();
}

// The run forgets a cancel given during its first reset pulse; Ctrl-C is
// not forgotten, it cancels the search that follows.
TEST(CliExit, CtrlCDuringTheResetPulseIsNotForgotten) {
    sim::VirtualTarget target(DeafTarget());
    TempDir dir;
    ChildProcess cli(
        {{test::CliPath(), "--port", target.DevicePath(), "--search-timeout", "0", kExample},
         dir.Path(),
         false});
    // The text "Reset" marks the start of the pulse, which lasts 250 ms by default, and the signal
    // is meant to land inside it. As the search has no time limit, a forgotten Ctrl-C would leave
    // the program searching until the wait below runs out.
    ASSERT_TRUE(cli.WaitForOutput("Reset\n", 10s));
    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    EXPECT_EQ(end.status, 130) << cli.Output();
    EXPECT_NE(cli.Output().find("Cancel of searching for bootloader.\n"), std::string::npos)
        << cli.Output();
}

TEST(CliExit, ErrorEscapingTheRunIsShownAndExitsOne) {
    sim::TargetBehaviour shy;
    shy.ignoreProbes = 5;
    sim::VirtualTarget target(shy);
    TempDir dir;
    const std::string file = dir.Write("gone.hex", ProgramFile(2));
    // The file vanishes while the bootloader is being searched for.
    target.OnCommand([&](const sim::ReceivedCommand& c) {
        if (c.command == engine::kProbeCommand)
            ::unlink(file.c_str());
    });
    const auto run = CliApart(dir, {"--port", target.DevicePath(), file});
    EXPECT_EQ(run.end.status, 1) << run.output;
    EXPECT_NE(run.output.find("Writing, please wait !\n"), std::string::npos) << run.output;
    // The whole of stderr is compared, so the error is told once and with the file's name.
    EXPECT_EQ(run.errors,
              "Port: " + target.DevicePath() + "\ntervolt-cli: " + file + ": File not found.\n");
}

// A HEX file that a writer holds locked is told as such, wherever the
// command line first reads it: the download, the dry run, the check before
// several boards. Nothing goes on the line, and the exit is an error's.
TEST(CliExit, LockedHexFileIsToldAsLocked) {
    sim::VirtualTarget one, two;
    TempDir dir;
    const std::string file = dir.Write("app.hex", ProgramFile(2));
    // A writer's lock, as an editor or a build that writes the file holds it.
    const base::UniqueFd writer(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(writer.Valid());
    // LOCK_NB makes the call fail at once if the lock cannot be had, where otherwise the test
    // would hang. An flock lock is advisory: it does not stop others from reading, so the program
    // has to look for it itself.
    ASSERT_EQ(::flock(writer.Get(), LOCK_EX | LOCK_NB), 0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {.name = "download", .args = {"--port", one.DevicePath(), file}},
        {.name = "dry run", .args = {"--dry-run", file}},
        {.name = "two boards",
         .args = {"--port", one.DevicePath(), "--port", two.DevicePath(), file}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = CliApart(dir, c.args);
        EXPECT_EQ(run.end.status, 1) << run.output << run.errors;
        const auto lines = Lines(run.errors);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "tervolt-cli: " + file + " is locked by another program")
            << run.errors;
        EXPECT_EQ(run.errors.find("I/O error"), std::string::npos) << run.errors;
        EXPECT_EQ(run.output.find("All OK !"), std::string::npos) << run.output;
    }
    // Counts both targets together, as neither of the two boards may have received data.
    EXPECT_EQ(one.WritePackets().size() + two.WritePackets().size(), 0u);
}

TEST(CliOpenFailure, ReasonLineFollowsOpenPortError) {
    TempDir dir;
    const std::string notTty = dir.Write("plain-file", "");
    sim::VirtualTarget target;
    // Held the way terminal programs hold a port.
    base::UniqueFd holder(::open(target.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(holder);
    ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
    struct Case {
        std::string device, reason;
    } cases[] = {
        {.device = dir.File("no-such-dir/tty"), .reason = "No such file or directory"},
        {.device = notTty, .reason = "(not a serial port)"},
        {.device = target.DevicePath(), .reason = "(another program holds the port)"},
    };
    for (const auto& c : cases) {
        const auto run = CliApart(dir, {"--port", c.device, kExample});
        EXPECT_EQ(run.end.status, 1) << c.device << "\n" << run.output;
        // Nothing may follow the open error on stdout: no reset, no search. The reason comes as a
        // single line on stderr.
        EXPECT_EQ(run.output, "Open port error !\n");
        ASSERT_EQ(Lines(run.errors).size(), 1u) << run.errors;
        EXPECT_EQ(run.errors.rfind("tervolt-cli: " + c.device + ": ", 0), 0u) << run.errors;
        EXPECT_NE(run.errors.find(c.reason), std::string::npos) << run.errors;
    }
    EXPECT_TRUE(target.Commands().empty());
}

// Joining the owning group helps only when that group may read and write
// the device; a root-only device needs a udev rule or another group, and
// joining group root is never suggested.
TEST(CliOpenFailure, PermissionDeniedNamesTheGroupOnlyWhenJoiningItHelps) {
    TempDir dir;
    const std::string device = dir.Write("tty-like", "");
    // A group other than root that this process may give the file to.
    gid_t gid = ::getegid();
    if (gid == 0) {
        const group* dialout = ::getgrnam("dialout");
        ASSERT_NE(dialout, nullptr) << "no group dialout to try with";
        gid = dialout->gr_gid;
    }
    const group* other = ::getgrgid(gid);
    ASSERT_NE(other, nullptr);
    // Copied into a string at once: getgrgid returns a pointer to storage that a later group
    // lookup may overwrite, and the name is needed in the cases below.
    const std::string name = other->gr_name;
    const std::string joinIt =
        device + ": Permission denied (join the group '" + name +
        "' that owns it: sudo usermod -aG " + name +
        " $USER, then log in again); run 'tervolt-cli --doctor' to check this machine";
    struct Case {
        gid_t gid;
        mode_t mode;
        bool namesGroup;
    } cases[] = {
        {.gid = gid, .mode = 0660, .namesGroup = true},   // crw-rw---- group: joining it is the fix
        {.gid = gid, .mode = 0600, .namesGroup = false},  // the group may not use it
        {.gid = gid, .mode = 0640, .namesGroup = false},  // read only
        {.gid = 0, .mode = 0660, .namesGroup = false},    // root's own
        {.gid = 0, .mode = 0600, .namesGroup = false},
    };
    for (const auto& c : cases) {
        // An ordinary user may give a file only to a group of his own, so cases with another group
        // are left out for him. Run as root, the test covers all five.
        if (c.gid != ::getegid() && ::geteuid() != 0)
            continue;  // only root may give a file away
        ASSERT_EQ(::chown(device.c_str(), ::geteuid(), c.gid), 0);
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        // Asks for the text directly with EACCES, without an open that fails. The answer depends
        // on the file's group and mode, so the cases work even for root, whom no mode would keep
        // out.
        const std::string reason = cli::OpenFailureReason(EACCES, device);
        if (c.namesGroup) {
            EXPECT_EQ(reason, joinIt);
        } else {
            EXPECT_NE(reason.find("you need access to the device: a udev rule"), std::string::npos)
                << reason;
            EXPECT_EQ(reason.find("usermod"), std::string::npos) << reason;
        }
        EXPECT_EQ(reason.find("'root'"), std::string::npos) << reason;
    }
    // A path that does not exist has no owning group to name, so the advice falls back to an
    // example.
    const std::string unknown = cli::OpenFailureReason(EACCES, dir.File("missing"));
    EXPECT_NE(unknown.find("such as dialout"), std::string::npos) << unknown;
}

TEST(CliOpenFailure, PermissionDeniedEndToEnd) {
    // When this returns true the test has run in another process without root's rights, and there
    // is nothing left to do here. The list names the files that run needs to reach.
    if (test::RanUnprivilegedElsewhere({test::CliPath(), kExample}))
        return;  // root opens a file of mode 000 anyway
    TempDir dir;
    const std::string device = dir.Write("tty-like", "");
    const std::string reason = cli::OpenFailureReason(EACCES, device);
    ASSERT_EQ(::chmod(device.c_str(), 0), 0);
    const auto run = test::RunToEnd(
        {.argv = {test::Reachable(test::CliPath()), "--port", device, test::Reachable(kExample)},
         .cwd = dir.Path(),
         .separateErrors = true},
        std::chrono::seconds(30));
    EXPECT_EQ(run.end.status, 1);
    EXPECT_EQ(run.output, "Open port error !\n");
    // The line must be the function's text exactly, with only the program's name before it, and no
    // port line comes first because the port never opened.
    EXPECT_EQ(run.errors, "tervolt-cli: " + reason + "\n");
}

TEST(CliUsage, ArgumentErrorsAndMissingFilesExitTwo) {
    TempDir dir;
    // A FIFO would block an open for reading until a writer comes.
    const std::string fifo = dir.File("fifo.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 256 letters and ".hex" make 260 characters, past the limit of 255 for a single name.
    const std::string tooLong = dir.File(std::string(256, 'n') + ".hex");
    struct Case {
        std::vector<std::string> args;
        std::string says;    // on stderr
        std::string stdout;  // exactly
    } cases[] = {
        {.args = {}, .says = "tervolt-cli: no HEXFILE given", .stdout = ""},
        {.args = {"--speed", "2000000", kExample},
         .says = "from 300 to 1000000 Bd, not '2000000'",
         .stdout = ""},
        {.args = {"--port", "COM9", kExample}, .says = "COM1 to COM6", .stdout = ""},
        {.args = {"--search-timeout", "soon", kExample}, .says = "--search-timeout", .stdout = ""},
        {.args = {"--bogus", kExample}, .says = "unknown option '--bogus'", .stdout = ""},
        {.args = {"--prot", "COM2", kExample},
         .says = "unknown option '--prot' (did you mean --port?)",
         .stdout = ""},
        {.args = {"--port", "/dev/null", dir.File("missing.hex")},
         .says = "tervolt-cli: " + dir.File("missing.hex") + ": No such file or directory\n",
         .stdout = "No hex file specified or\nfile does not exist !\n"},
        {.args = {"--port", "/dev/null", dir.Path()},
         .says = "is a directory",
         .stdout = "No hex file specified or\nfile does not exist !\n"},
        {.args = {"--port", "/dev/null", "/dev/null"},
         .says = "/dev/null: is not a regular file",
         .stdout = "No hex file specified or\nfile does not exist !\n"},
        {.args = {"--dry-run", dir.File("missing.hex")},
         .says = "No such file or directory",
         .stdout = "No hex file specified or\nfile does not exist !\n"},
        {.args = {"--port", "/dev/null", "/dev/zero"},
         .says = "/dev/zero: is not a regular file",
         .stdout = "No hex file specified or\nfile does not exist !\n"},
        {.args = {"--port", "/dev/null", fifo},
         .says = fifo + ": is not a regular file",
         .stdout = "No hex file specified or\nfile does not exist !\n"},
        {.args = {"--dry-run", fifo},
         .says = fifo + ": is not a regular file",
         .stdout = "No hex file specified or\nfile does not exist !\n"},
        // No file system holds a name past 255 characters: the file may
        // well be there, but the system will not look.
        {.args = {"--port", "/dev/null", tooLong},
         .says = tooLong + ": File name too long\n",
         .stdout = "Path of the hex file is\ntoo long for the system !\n"},
        {.args = {"--dry-run", tooLong},
         .says = "File name too long",
         .stdout = "Path of the hex file is\ntoo long for the system !\n"},
    };
    // The cases that give /dev/null as the port also show the order of the checks: it is no serial
    // port, so opening it first would end in "Open port error !" and exit 1. Exit 2 with a text
    // about the file means that the file was looked at before the port.
    for (const auto& c : cases) {
        const auto run = CliApart(dir, c.args);
        EXPECT_TRUE(run.end.exited);
        EXPECT_EQ(run.end.status, 2) << testing::PrintToString(c.args) << "\n" << run.errors;
        EXPECT_NE(run.errors.find(c.says), std::string::npos)
            << testing::PrintToString(c.args) << "\n"
            << run.errors;
        // Compared exactly, also when empty: errors in the arguments leave stdout blank, while a
        // problem with the HEX file puts its box text there.
        EXPECT_EQ(run.output, c.stdout) << testing::PrintToString(c.args);
    }
}

TEST(CliUsage, HelpAndVersion) {
    TempDir dir;
    const auto help = Cli(dir, {"--help"});
    EXPECT_EQ(help.end.status, 0);
    EXPECT_NE(help.output.find("Usage: tervolt-cli"), std::string::npos);
    EXPECT_NE(help.output.find("130"), std::string::npos);
    for (const char* flag : {"--version", "-V"}) {
        const auto version = Cli(dir, {flag});
        EXPECT_EQ(version.end.status, 0);
        // The version must be the first line of the output, and this text has to change together
        // with the program's version.
        EXPECT_EQ(version.output.rfind("tervolt-cli 1.07\n", 0), 0u) << version.output;
        EXPECT_NE(version.output.find("GPL-2.0-or-later"), std::string::npos);
    }
}

// Left out, HEXFILE comes from File= as the other choices do; the file's
// rate need not be one of the window's six on the command line.
TEST(CliDownload, FileFromTheSettingsAndAnyRateTheCommandLineGives) {
    sim::VirtualTarget target;
    std::atomic<std::uint32_t> speed{0};
    target.OnCommand([&](const sim::ReceivedCommand&) { speed = target.HostSpeed(); });
    TempDir dir;
    dir.Write("tervolt.ini", "[Setup]\r\nFile=" + kExample +
                                 "\r\nPort=COM2\r\n\r\n[Ports]\r\nCOM2=" + target.DevicePath() +
                                 "\r\n");
    // Both rates are taken as given. In the settings file Speed=115200 is replaced by 19200, as an
    // earlier test shows, so this pins the difference between the two sources.
    for (const char* rate : {"115200", "57600"}) {
        target.ClearRecord();
        const auto run = CliApart(dir, {"-b", rate});
        EXPECT_EQ(run.end.status, 0) << run.output << run.errors;
        EXPECT_EQ(speed.load(), static_cast<std::uint32_t>(std::stoul(rate)));
        EXPECT_EQ(target.WritePackets().size(), 5u);
        // No warning about the rate; the device the mapped name led to.
        EXPECT_EQ(run.errors, "Port: COM2 -> " + target.DevicePath() + "\n");
    }

    // A File= that has gone is a missing HEXFILE, named as the file names it.
    TempDir stale;
    stale.Write("tervolt.ini", "[Setup]\r\nFile=" + stale.File("gone.hex") + "\r\n");
    const auto run = CliApart(stale, {});
    EXPECT_EQ(run.end.status, 2);
    EXPECT_EQ(run.errors,
              "tervolt-cli: " + stale.File("gone.hex") + ": No such file or directory\n");
}

// On a terminal the search line counts its seconds and probes, and every
// live line fits a narrow terminal.
TEST(CliDownload, TerminalSearchLineCountsAndLinesFitFortyColumns) {
    sim::TargetBehaviour shy;
    // Eight unanswered probes keep the search going long enough for its line to be redrawn with a
    // growing count; the check for "2 probes" below needs at least two.
    shy.ignoreProbes = 8;
    sim::VirtualTarget target(shy);
    TempDir dir;
    const auto run = CliApart(dir, {"--port", target.DevicePath(), kExample}, true, 40);
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_NE(run.output.find("\rSearching for boot"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" s  2 probes"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(" probes"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("] 100%"), std::string::npos) << run.output;
    for (const auto& line : Lines(run.output)) {
        std::size_t drawn = 0;
        // Takes the line apart at carriage returns, as each one starts drawing again at the left
        // edge, and keeps the longest piece. For "\rab\rabc" the pieces are "", "ab" and "abc", so
        // the width is 3. When no carriage return is left, min turns npos into the line's length,
        // and the step past it ends the loop.
        for (std::size_t at = 0; at <= line.size();) {
            const auto cr = std::min(line.find('\r', at), line.size());
            std::string part = line.substr(at, cr - at);
            // The bell takes up no column. The blanks at the end, removed next, only wipe what a
            // longer text left behind and do not count as drawn text.
            std::erase(part, '\a');
            while (!part.empty() && part.back() == ' ') part.pop_back();
            drawn = std::max(drawn, part.size());
            at = cr + 1;
        }
        // Less than 40 and not equal to it: text that fills the last column can make a terminal
        // wrap, and a carriage return would then go back to the wrong row.
        EXPECT_LT(drawn, 40u) << testing::PrintToString(line);
    }
}

TEST(CliDryRun, OpensNoPortAndExitsAsTheDownloadWould) {
    TempDir dir;
    const std::string unopenable = dir.File("no-such-dir/tty");
    // The port given could not be opened, as its directory does not exist, so exit 0 shows that
    // the dry run does not try.
    auto run = Cli(dir, {"--dry-run", "--port", unopenable, kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Open port error"), std::string::npos);
    EXPECT_NE(run.output.find("line 7: skipped: word 0x2007"), std::string::npos) << run.output;

    run = Cli(dir, {"--dry-run", "--eeprom", "--port", unopenable, kExample});
    EXPECT_NE(run.output.find("line 8: sent: word 0x2100"), std::string::npos) << run.output;

    const std::string bad = dir.Write("bad.hex", ":0400000001020304F2\r\nno colon\r\n");
    run = Cli(dir, {"--dry-run", "--port", unopenable, bad});
    // The exit status is that of the download that would be refused, not a success for having made
    // the report.
    EXPECT_EQ(run.end.status, 2) << run.output;
    EXPECT_NE(run.output.find("tervolt-cli: warning: line 2: does not begin with the colon"),
              std::string::npos);
    EXPECT_FALSE(HasControlCharacters(run.output));
}

// A board with only a reset button is asked to be reset twice: before the
// search, which starts at once, and after "All OK !", which stays the
// result.
TEST(CliDownload, ManualResetAsksForTheButtonBeforeTheSearchAndAfterTheResult) {
    sim::VirtualTarget target;
    TempDir dir;
    const auto run = Cli(dir, {"--reset", "manual", "--reset-after", "manual", "--port",
                               target.DevicePath(), kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_NE(run.output.find("Press the target's reset now\nSearching for bootloader.\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("All OK !\nPress the target's reset now\n"), std::string::npos)
        << run.output;
    // Asking by hand takes the place of the pulse, so the line that announces a pulse must not
    // appear. The request itself has "reset" in small letters and inside a sentence, so it does
    // not match.
    EXPECT_EQ(run.output.find("Reset\n"), std::string::npos) << run.output;
}

// The dry run begins with the line timeline a download would use: the
// command line's sequences, else the settings file's, else the defaults.
TEST(CliDryRun, BeginsWithTheResetTimeline) {
    TempDir dir;
    const std::string header =
        "Dry run of " + kExample + ", EEPROM writing off; no port is opened.\n";
    struct Case {
        const char* name;
        const char* ini;
        std::vector<std::string> args;
        std::string timeline;
    } cases[] = {
        {.name = "defaults",
         .ini = "",
         .args = {},
         .timeline = "Reset before the search: DTR on, RTS on, 250 ms, RTS off\n"
                     "Reset after the end command: DTR off, RTS on, 250 ms, RTS off\n"},
        {.name = "the settings file's",
         .ini = "[Setup]\nReset=R1,W100,R0,W50\nResetAfter=none\n",
         .args = {},
         .timeline = "Reset before the search: RTS on, 100 ms, RTS off, 50 ms\n"
                     "Reset after the end command: no pulse\n"},
        {.name = "the command line's over the file's",
         .ini = "[Setup]\nReset=R1,W100,R0,W50\nResetAfter=none\n",
         .args = {"--reset", "d0,w250,d1", "--reset-after", "manual"},
         .timeline = "Reset before the search: DTR off, 250 ms, DTR on\n"
                     "Reset after the end command: by hand (\"Press the target's reset now\")\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so no case sees the settings of the one before. The first
        // gets an empty file, which must act like having none.
        dir.Write("tervolt.ini", c.ini);
        std::vector<std::string> args{"--dry-run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(kExample);
        const auto run = Cli(dir, args);
        EXPECT_EQ(run.end.status, 0) << run.output;
        EXPECT_EQ(run.output.rfind(header + c.timeline + "line 1: ", 0), 0u) << run.output;
    }
}

}  // namespace
}  // namespace tervolt
