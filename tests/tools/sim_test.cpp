// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-sim as a program: its device, its link, its dump, its refusals and
// its fault options, driven over the pseudo-terminal by the engine's port.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "serial/serial_port.h"
#include "serial/timeouts.h"
#include "tests/cli/child_process.h"
#include "tools/hex_image.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using test::ChildProcess;
using test::TempDir;

// Drives the simulator program from outside. A test that needs a target starts it as a child,
// takes the device path from its first output line and opens that path as the host, then sends
// probes, write packets or the end command and compares the raw reply bytes. What the child leaves
// behind, such as a dump, messages or an exit status, is checked afterwards. The child has to be
// up before the host opens the device, so RunningSim comes first in those tests. Tests that need
// no target just run the program to its end.
class RunningSim {
public:
    // The device path is everything before the first newline. An ASSERT cannot stand in a
    // constructor, so without that line in 10 s the failure is recorded and the test goes on with
    // whatever was printed.
    explicit RunningSim(std::vector<std::string> args) : child_(Launch(std::move(args))) {
        EXPECT_TRUE(child_.WaitForOutput("\n", 10s)) << child_.Output();
        device_ = child_.Output().substr(0, child_.Output().find('\n'));
    }
    const std::string& Device() const { return device_; }
    ChildProcess& Child() { return child_; }

private:
    // Static because it runs in the initializer list, before child_ exists. The program's own path
    // goes in front as argv[0].
    static test::ChildLaunch Launch(std::vector<std::string> args) {
        args.insert(args.begin(), test::SimPath());
        return {args, "", false};
    }
    ChildProcess child_;
    std::string device_;
};

// The host side, as the engine's port does it.
class Host {
public:
    explicit Host(const std::string& device, std::uint32_t baud = 19200)
        : port_(serial::MakePosixSerialPort()) {
        EXPECT_TRUE(port_->Open(device)) << device;
        EXPECT_TRUE(port_->ReadParameters());
        EXPECT_TRUE(port_->WriteParameters(baud));
        EXPECT_TRUE(port_->SetTimeouts(serial::kExchangeTimeouts));
    }
    // Purging first keeps leftovers of an earlier exchange out of this reply. The buffer is cut to
    // the count Read returns, so a silent target gives an empty vector, which tests compare with
    // Bytes{}, and a partial reply fails the comparison by its length.
    Bytes Exchange(const Bytes& request, std::size_t replyLength) {
        port_->Purge();
        port_->Write(request.data(), request.size());
        Bytes reply(replyLength);
        reply.resize(port_->Read(reply.data(), replyLength));
        return reply;
    }

private:
    std::unique_ptr<serial::SerialPort> port_;
};

const Bytes kProbe{0xEA};
const Bytes kEnd{0xED};
const Bytes kAccepted{0xE7, 0xE4};
const Bytes kRefused{0xE4, 0xE7};
// Word 0 = 0x0201, word 1 = 0x0403: the record :0400000001020304F2.
const Bytes kPacket{0xE3, 0x00, 0x00, 0x04, 0x0A, 0x02, 0x01, 0x04, 0x03};

TEST(Sim, DumpHoldsWhatWasAcceptedAsTheInputFileHadIt) {
    TempDir dir;
    const std::string dump = dir.File("dump.hex");
    // --once makes the program end after the end command, which the wait below relies on.
    RunningSim sim({"--dump", dump, "--once"});
    {
        Host host(sim.Device());
        EXPECT_EQ(host.Exchange(kProbe, 1), Bytes{0xEB});
        EXPECT_EQ(host.Exchange(kPacket, 2), kAccepted);
        // EEPROM bytes 0x11 and 0x22 at word 0x2100.
        EXPECT_EQ(host.Exchange({0xE3, 0x21, 0x00, 0x04, 0x33, 0x00, 0x11, 0x00, 0x22}, 2),
                  kAccepted);
        // A wrong checksum is refused and its words are not taken.
        EXPECT_EQ(host.Exchange({0xE3, 0x00, 0x40, 0x02, 0x00, 0x12, 0x34}, 2), kRefused);
        // Word 0x2100 is byte 0x4200 in the dump. Had the refused words been kept, a record at
        // byte 0x80 would show up between the two.
        EXPECT_EQ(host.Exchange(kEnd, 1), Bytes{0xE4});
        // The dump is complete by the time the end command is answered.
        EXPECT_EQ(test::ReadFile(dump),
                  ":0400000001020304F2\r\n"
                  ":044200001100220087\r\n"
                  ":00000001FF\r\n");
    }
    const auto end = sim.Child().Wait(10s);  // --once
    EXPECT_TRUE(end.exited && end.status == 0) << sim.Child().Output();
    // The refused packet counts among the three: its data adds up to 0x46 and it carries 0x00.
    EXPECT_NE(sim.Child().Output().find("end command after 3 write packets (2 accepted)"),
              std::string::npos)
        << sim.Child().Output();
}

// A dump through a link lands in the file the link names, keeps that
// file's permissions, and leaves nothing else behind in the directory.
TEST(Sim, DumpReplacesTheFileALinkNamesAndKeepsItsMode) {
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string real = dir.Write("real.hex", "old\n");
    // 0640 is not what a new file usually gets, so a dump written to a fresh file without copying
    // the mode would show.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::string dump = dir.File("dump.hex");
    // A relative target is resolved from the link's own directory, not from where the simulator
    // runs.
    fs::create_symlink("real.hex", dump);
    RunningSim sim({"--dump", dump, "--once"});
    {
        Host host(sim.Device());
        EXPECT_EQ(host.Exchange(kPacket, 2), kAccepted);
        EXPECT_EQ(host.Exchange(kEnd, 1), Bytes{0xE4});
    }
    const auto end = sim.Child().Wait(10s);
    EXPECT_TRUE(end.exited && end.status == 0) << sim.Child().Output();
    EXPECT_TRUE(fs::is_symlink(dump));
    EXPECT_EQ(test::ReadFile(real), ":0400000001020304F2\r\n:00000001FF\r\n");
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        entries.insert(entry.path().filename().string());
    EXPECT_EQ(entries, (std::set<std::string>{"dump.hex", "real.hex"}));
}

// A dump that cannot be written is still answered (the host's download is
// not the target's fault), but the run fails.
TEST(Sim, DumpThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    // The missing directories make the write fail for root as well, which a permission would not.
    RunningSim sim({"--dump", dir.File("no/such/dir/dump.hex"), "--once"});
    {
        Host host(sim.Device());
        EXPECT_EQ(host.Exchange(kPacket, 2), kAccepted);
        EXPECT_EQ(host.Exchange(kEnd, 1), Bytes{0xE4});
    }
    const auto end = sim.Child().Wait(10s);
    EXPECT_TRUE(end.exited && end.status == 1) << sim.Child().Output();
    EXPECT_NE(sim.Child().Output().find("cannot write " + dir.File("no/such/dir/dump.hex")),
              std::string::npos)
        << sim.Child().Output();
}

TEST(Sim, LongerImagesComeInSixteenByteRecordsWithRightChecksums) {
    TempDir dir;
    const std::string dump = dir.File("dump.hex");
    RunningSim sim({"--dump", dump, "--once"});
    Host host(sim.Device());
    sim::ByteImage sent;
    // 18 words a packet, four packets from word 0x100 on: 144 bytes in a row.
    for (int p = 0; p < 4; ++p) {
        // Packets start at words 0x100, 0x112, 0x124 and 0x136, so the image fills bytes 0x200 to
        // 0x28F. Their 36 bytes are no multiple of 16, so full records have to be joined across
        // packets.
        const std::uint32_t word = 0x100 + 18u * static_cast<std::uint32_t>(p);
        Bytes packet{0xE3, static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word),
                     36, 0};
        for (int i = 0; i < 18; ++i) {
            const std::uint8_t high = static_cast<std::uint8_t>(p),
                               low = static_cast<std::uint8_t>(i * 7);
            packet.push_back(high);
            packet.push_back(low);
            // The sum wraps at 256: for the first packet the low bytes add up to 1071, which
            // leaves 0x2F.
            packet[4] = static_cast<std::uint8_t>(packet[4] + high + low);
            sent[(word + static_cast<std::uint32_t>(i)) * 2] = low;
            sent[(word + static_cast<std::uint32_t>(i)) * 2 + 1] = high;
        }
        ASSERT_EQ(host.Exchange(packet, 2), kAccepted);
    }
    ASSERT_EQ(host.Exchange(kEnd, 1), Bytes{0xE4});
    const std::string text = test::ReadFile(dump);
    std::string error;
    const auto image = sim::HexToBytes(text, &error);  // refuses any wrong checksum
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(*image, sent);
    std::size_t records = 0;
    for (std::size_t at = text.find(':'); at != std::string::npos; at = text.find(':', at + 1)) {
        // The type follows the colon, two digits of count and four of address; 00 is data. With
        // 0x200 a multiple of 16, every data record must be full.
        if (text.compare(at + 7, 2, "00") == 0) {
            ++records;
            EXPECT_EQ(text.compare(at, 3, ":10"), 0) << text.substr(at, 12);
        }
    }
    EXPECT_EQ(records, 144u / 16);
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
}

TEST(Sim, FaultOptions) {
    {
        RunningSim sim({"--ignore-probes", "2"});
        Host host(sim.Device());
        EXPECT_EQ(host.Exchange(kProbe, 1), Bytes{});
        EXPECT_EQ(host.Exchange(kProbe, 1), Bytes{});
        EXPECT_EQ(host.Exchange(kProbe, 1), Bytes{0xEB});
    }
    {
        // Counted per download: the next search starts the count again.
        RunningSim sim({"--silent-after", "1"});
        Host host(sim.Device());
        for (int download = 0; download < 2; ++download) {
            SCOPED_TRACE(download);
            // An answer here in the second pass shows that the probe ended the silence.
            EXPECT_EQ(host.Exchange(kProbe, 1), Bytes{0xEB});
            EXPECT_EQ(host.Exchange(kPacket, 2), kAccepted);
            EXPECT_EQ(host.Exchange(kPacket, 2), Bytes{});
        }
    }
    {
        // The packet is right every time; the simulator answers with the refusal from the second
        // on. The value is given after '=' this time.
        RunningSim sim({"--wrong-reply-after=1"});
        Host host(sim.Device());
        EXPECT_EQ(host.Exchange(kPacket, 2), kAccepted);
        EXPECT_EQ(host.Exchange(kPacket, 2), kRefused);
        EXPECT_EQ(host.Exchange(kPacket, 2), kRefused);
    }
}

// The host's lines cannot reach it over the pseudo-terminal: wired to a
// line, the target answers nothing until its reset button (SIGUSR1) is
// pressed, and with the line active when off it stays in reset.
TEST(Sim, WiredResetWaitsForTheButton) {
    // An empty `afterPress` means that the target must stay silent even after the button.
    struct Case {
        std::vector<std::string> args;
        Bytes afterPress;
    } cases[] = {
        {.args = {"--reset-line", "rts"}, .afterPress = {0xEB}},
        {.args = {"--reset-line=dtr", "--reset-inverted"}, .afterPress = {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        RunningSim sim(c.args);
        Host host(sim.Device());
        EXPECT_EQ(host.Exchange(kProbe, 1), Bytes{});
        sim.Child().Signal(SIGUSR1);
        // The signal is handled in its own time; probing before this message could reach a target
        // still waiting. Without it the probe below proves nothing, hence ASSERT.
        ASSERT_TRUE(sim.Child().WaitForOutput("reset button pressed", 10s)) << sim.Child().Output();
        EXPECT_EQ(host.Exchange(kProbe, 1), c.afterPress);
    }
}

TEST(Sim, PaceHoldsTheReplyForTheLineAndWriteTime) {
    RunningSim sim({"--pace", "--word-time", "5000"});
    Host host(sim.Device(), 2400);
    // Zero data has a zero sum, so the checksum byte is right. Five bytes of header and 36 of data
    // make the 41.
    Bytes packet{0xE3, 0, 0, 36, 0};
    packet.resize(41, 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Exchange(packet, 2), kAccepted);
    const auto took = std::chrono::steady_clock::now() - start;
    // 43 bytes of 10 bits at 2400 Bd is 179 ms, and 18 words at 5 ms are 90.
    EXPECT_GE(took, 240ms);
}

TEST(Sim, LinkIsMadeAndRemovedOnEachStopSignal) {
    for (int signal : {SIGINT, SIGTERM}) {
        TempDir dir;
        const std::string link = dir.File("ttyPIC");
        RunningSim sim({"--link", link});
        std::error_code error;
        // A missing link gives an empty path through the error code, so the comparison fails
        // instead of an exception ending the test.
        EXPECT_EQ(std::filesystem::read_symlink(link, error).string(), sim.Device());
        {
            Host host(link);
            EXPECT_EQ(host.Exchange(kProbe, 1), Bytes{0xEB});
        }
        sim.Child().Signal(signal);
        const auto end = sim.Child().Wait(10s);
        EXPECT_TRUE(end.exited && end.status == 0) << signal;
        // is_symlink looks at the link itself, so one left dangling is caught, which exists()
        // would miss.
        EXPECT_FALSE(std::filesystem::is_symlink(link)) << signal;
    }
}

TEST(Sim, LinkRefusesToReplaceARealFile) {
    TempDir dir;
    const std::string file = dir.Write("taken", "keep me");
    const auto run = test::RunToEnd({{test::SimPath(), "--link", file}, "", false}, 10s);
    // Status 1 rather than 2: the arguments are well formed, and the file in the way is what stops
    // the run.
    EXPECT_EQ(run.end.status, 1) << run.output;
    EXPECT_EQ(test::ReadFile(file), "keep me");
}

TEST(Sim, UsageErrorsAndHelp) {
    // The first element names its type, because the nested braces give none to deduce. `args` is a
    // copy, since the program path is put in front; args[1] is then the option.
    for (std::vector<std::string> args : {std::vector<std::string>{"--silent-after", "x"},
                                          {"--ignore-probes"},
                                          {"--dump"},
                                          {"--once=yes"},
                                          {"--frobnicate"}}) {
        args.insert(args.begin(), test::SimPath());
        const auto run = test::RunToEnd({args, "", false}, 10s);
        EXPECT_EQ(run.end.status, 2) << args[1] << "\n" << run.output;
    }
    const auto help = test::RunToEnd({{test::SimPath(), "--help"}, "", false}, 10s);
    EXPECT_EQ(help.end.status, 0);
    for (const char* option : {"--link", "--dump", "--pace", "--word-time", "--ignore-probes",
                               "--silent-after", "--wrong-reply-after", "--once", "--version"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;
    const auto version = test::RunToEnd({{test::SimPath(), "--version"}, "", false}, 10s);
    EXPECT_EQ(version.end.status, 0);
    EXPECT_EQ(version.output.rfind("tervolt-sim 1.07\n", 0), 0u) << version.output;
    EXPECT_NE(version.output.find("GPL-2.0-or-later"), std::string::npos);
}

struct UsageCase {
    std::vector<std::string> args;
    std::string error;  // what follows "tervolt-sim: " on stderr
};

TEST(Sim, UsageErrorsAreToldInTheirOwnWordsAndTheFirstOneWins) {
    // Numbers with a sign, with no digits or as long as 1234567890 are refused. '-1' is still
    // taken as the option's value and not as another option, and an empty path counts as none. One
    // error is told, the first in order, even with --help on the line.
    const UsageCase cases[] = {
        {.args = {"--silent-after", "x"}, .error = "--silent-after needs a number, not 'x'"},
        {.args = {"--ignore-probes"}, .error = "--ignore-probes needs a number"},
        {.args = {"--word-time="}, .error = "--word-time needs a number, not ''"},
        {.args = {"--wrong-reply-after", "1234567890"},
         .error = "--wrong-reply-after needs a number, not '1234567890'"},
        {.args = {"--ignore-probes", "-1"}, .error = "--ignore-probes needs a number, not '-1'"},
        {.args = {"--word-time=+5"}, .error = "--word-time needs a number, not '+5'"},
        {.args = {"--dump"}, .error = "--dump needs a path"},
        {.args = {"--reset-line", "RTS"}, .error = "--reset-line needs rts or dtr, not 'RTS'"},
        {.args = {"--reset-line"}, .error = "--reset-line needs rts or dtr"},
        {.args = {"--reset-inverted=1"}, .error = "--reset-inverted takes no value"},
        {.args = {"--link="}, .error = "--link needs a path"},
        {.args = {"--link", ""}, .error = "--link needs a path"},
        {.args = {"--once=yes"}, .error = "--once takes no value"},
        {.args = {"--help="}, .error = "--help takes no value"},
        {.args = {"--pace=1", "--help"}, .error = "--pace takes no value"},
        {.args = {"--frobnicate"}, .error = "unknown argument '--frobnicate'"},
        {.args = {"--frob=1"}, .error = "unknown argument '--frob=1'"},
        {.args = {"-h"}, .error = "unknown argument '-h'"},
        {.args = {"--"}, .error = "unknown argument '--'"},
        {.args = {"file.hex"}, .error = "unknown argument 'file.hex'"},
        {.args = {"--Once"}, .error = "unknown argument '--Once'"},
        // In the order given, and before --help is looked at.
        {.args = {"--silent-after", "x", "--frobnicate"},
         .error = "--silent-after needs a number, not 'x'"},
        {.args = {"--frobnicate", "--silent-after", "x"},
         .error = "unknown argument '--frobnicate'"},
        {.args = {"--help", "--once=1"}, .error = "--once takes no value"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), test::SimPath());
        test::ChildLaunch launch{argv, "", false};
        // With stderr apart, the test can ask for an empty stdout and compare the whole message.
        launch.separateErrors = true;
        const auto run = test::RunToEnd(launch, 10s);
        SCOPED_TRACE(c.error);
        EXPECT_EQ(run.end.status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "tervolt-sim: " + c.error + "\nTry 'tervolt-sim --help'.\n");
    }
}

TEST(Sim, AValueIsTheNextArgumentWhateverItLooksLike) {
    // --dump takes "--frobnicate" as its path, so the line is good and
    // --help, which wins over --version, ends it before anything starts.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--dump", "--frobnicate", "--help"},
          {"--version", "--ignore-probes=007", "--link", "-x", "--once", "--once", "--help"}}) {
        std::vector<std::string> argv = args;
        argv.insert(argv.begin(), test::SimPath());
        const auto run = test::RunToEnd({argv, "", false}, 10s);
        EXPECT_EQ(run.end.status, 0) << run.output;
        EXPECT_EQ(run.output.rfind("Usage: tervolt-sim [OPTION]...\n", 0), 0u) << run.output;
    }
}

}  // namespace
}  // namespace tervolt
