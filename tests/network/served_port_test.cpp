// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli writing the virtual target through real serial port servers on
// 127.0.0.1: ser2net (RFC 2217 and raw TCP) and pyserial's RFC 2217 server,
// each serving the target's pseudo-terminal, with the target's reset on RTS
// as the server drives it. And the ways a network port fails: refused, a
// name that does not resolve, a host that never negotiates, a server that
// goes away during the writing.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include "base/unique_fd.h"
#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tests/network/served_cases.h"
#include "tests/network/server_bed.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::ChildLaunch;
using test::ChildProcess;
using test::RunResult;
using test::SerialServer;
using test::ServerKind;
using test::TempDir;

const std::string& kExample = test::kServedExample;
constexpr std::uint32_t kConfigBytes = test::kServedConfigBytes;

RunResult Cli(const TempDir& cwd, std::vector<std::string> args,
              std::chrono::milliseconds timeout = 60s) {
    return test::ServedCli(cwd, std::move(args), timeout);
}

using test::WiredToRts;

sim::ByteImage ProgramOf(const std::string& text) {
    auto image = sim::HexToBytes(text);
    EXPECT_TRUE(image);
    return sim::Slice(image.value_or(sim::ByteImage{}), 0, kConfigBytes);
}

sim::ByteImage Written(const sim::VirtualTarget& target) {
    return ProgramOf(sim::WordsToHex(target.Memory()));
}

// `records` program records whose data is all 0xFF, the byte Telnet
// doubles, and whose checksums are mostly 0xF0 to 0xFF as well.
std::string IacHeavyFile(int records) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        const std::vector<std::uint8_t> data(16, 0xFF);
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 16), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

class ServedDownload : public ::testing::TestWithParam<ServerKind> {};

TEST_P(ServedDownload, WritesTheFileThroughTheServerWithTheResetOnItsLine) {
    TempDir dir;
    sim::VirtualTarget target(WiredToRts());
    SerialServer server(GetParam(), dir, target);
    const auto run = Cli(dir, {"--port", server.Url(), "--search-timeout", "10", kExample});
    EXPECT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.status, 0) << run.output << server.Output();
    EXPECT_NE(run.output.find("\nAll OK !\n"), std::string::npos) << run.output;
    EXPECT_EQ(Written(target), ProgramOf(test::ReadFile(kExample)));

    // The first pulse as the target saw it: DTR on, RTS on, then RTS off no
    // sooner than 250 ms later (less a margin for the two paths' jitter),
    // each step answered before the next began.
    const auto changes = server.LineChanges();
    std::vector<std::size_t> rtsOn, rtsOff, dtrOn;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        auto& list = changes[i].line == engine::ResetLine::Rts ? (changes[i].on ? rtsOn : rtsOff)
                                                               : (changes[i].on ? dtrOn : rtsOff);
        if (changes[i].line == engine::ResetLine::Dtr && !changes[i].on)
            continue;
        list.push_back(i);
    }
    ASSERT_FALSE(dtrOn.empty()) << server.Output();
    // The first RTS on after the download's DTR on is the pulse.
    std::optional<std::size_t> on, off;
    for (std::size_t i = dtrOn.front() + 1; i < changes.size(); ++i) {
        if (changes[i].line != engine::ResetLine::Rts)
            continue;
        if (!on && changes[i].on)
            on = i;
        else if (on && !changes[i].on) {
            off = i;
            break;
        }
    }
    ASSERT_TRUE(on && off) << run.output;
    const auto width = changes[*off].at - changes[*on].at;
    EXPECT_GE(width, 200ms);
    EXPECT_LT(width, 2s);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServedDownload,
                         ::testing::Values(ServerKind::Ser2net, ServerKind::Pyserial),
                         [](const auto& param) {
                             return param.param == ServerKind::Ser2net ? "Ser2net" : "Pyserial";
                         });

TEST(Ser2net, DataFullOfIacBytesArrivesWhole) {
    TempDir dir;
    sim::VirtualTarget target(WiredToRts());
    SerialServer server(ServerKind::Ser2net, dir, target);
    const std::string text = IacHeavyFile(64);
    const std::string file = dir.Write("ff.hex", text);
    const auto run = Cli(dir, {"--port", server.Url(), "--search-timeout", "10", file});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_EQ(Written(target), ProgramOf(text));
    EXPECT_EQ(target.WritePackets().size(), 64u);
}

TEST(Ser2net, TwoBoardsOnTwoServersAreABatch) {
    TempDir dir;
    sim::VirtualTarget one(WiredToRts()), two(WiredToRts());
    SerialServer first(ServerKind::Ser2net, dir, one);
    SerialServer second(ServerKind::Ser2net, dir, two);
    const auto run = Cli(
        dir, {"--port", first.Url(), "--port", second.Url(), "--search-timeout", "10", kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_EQ(Written(one), ProgramOf(test::ReadFile(kExample)));
    EXPECT_EQ(Written(two), ProgramOf(test::ReadFile(kExample)));
}

TEST(Ser2net, AServerKilledDuringTheWritingFailsTheBoardWithoutAHang) {
    TempDir dir;
    sim::TargetBehaviour slow = WiredToRts();
    slow.pace = true;
    slow.wordWriteTime = 5ms;
    sim::VirtualTarget target(slow);
    SerialServer server(ServerKind::Ser2net, dir, target);
    const std::string file = dir.Write("long.hex", IacHeavyFile(200));
    ChildProcess cli(ChildLaunch{
        .argv = {test::CliPath(), "--port", server.Url(), "--search-timeout", "10", file},
        .cwd = dir.Path()});
    ASSERT_TRUE(target.WaitFor([](const auto& commands) { return commands.size() > 10; }, 30s));
    server.Kill();
    const auto killed = std::chrono::steady_clock::now();
    const auto end = cli.Wait(30s);
    EXPECT_TRUE(end.exited) << cli.Output();
    EXPECT_EQ(end.status, 1) << cli.Output();
    // At most one exchange's limit after the server went away.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 5s);
    EXPECT_EQ(cli.Output().find("All OK !"), std::string::npos) << cli.Output();
}

TEST(Ser2net, RawTcpNeedsAResetWithoutLinesAndThenWrites) {
    TempDir dir;
    sim::VirtualTarget target;  // no reset line: raw TCP has none to carry
    SerialServer server(ServerKind::Ser2net, dir, target, test::Accepter::Raw);

    const auto refused = Cli(dir, {"--port", server.Url(), kExample});
    EXPECT_EQ(refused.end.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("is raw TCP, with no DTR or RTS to reset the board: give "
                                  "--reset none or --reset manual"),
              std::string::npos)
        << refused.output;
    EXPECT_TRUE(target.Commands().empty());

    const auto run = Cli(dir, {"--port", server.Url(), "--reset", "none", "--reset-after", "none",
                               "--search-timeout", "10", kExample});
    EXPECT_EQ(run.end.status, 0) << run.output;
    EXPECT_EQ(Written(target), ProgramOf(test::ReadFile(kExample)));
}

// What a port that will not open gives, for a device path that does not
// exist: the network's failures end the same way.
int MissingDeviceStatus(const TempDir& dir) {
    return Cli(dir, {"--port", dir.File("no-such-device"), kExample}).end.status;
}

TEST(NetworkFailure, EachIsToldInWordsAndEndsAsAPortThatWouldNotOpen) {
    TempDir dir;
    const int openFailed = MissingDeviceStatus(dir);
    ASSERT_NE(openFailed, 0);

    const std::uint16_t closed = test::FreeLoopbackPort();
    const auto refused =
        Cli(dir, {"--port", "rfc2217://127.0.0.1:" + std::to_string(closed), kExample});
    EXPECT_EQ(refused.end.status, openFailed) << refused.output;
    EXPECT_NE(refused.output.find("Open port error !"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("Unable to reach 127.0.0.1:" + std::to_string(closed) +
                                  ": Connection refused"),
              std::string::npos)
        << refused.output;

    const auto unknown = Cli(dir, {"--port", "rfc2217://no-such-host.invalid:3003", kExample});
    EXPECT_EQ(unknown.end.status, openFailed) << unknown.output;
    EXPECT_NE(unknown.output.find("Unable to reach no-such-host.invalid:3003: "), std::string::npos)
        << unknown.output;

    const auto malformed = Cli(dir, {"--port", "rfc2217://rack4", kExample});
    EXPECT_EQ(malformed.end.status, 2) << malformed.output;
}

TEST(NetworkFailure, AHostThatAcceptsAndNeverNegotiatesIsGivenUpInTheConnectTime) {
    TempDir dir;
    // Listening, so the system completes the connection, but never read.
    base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener.Get(), 4), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&a), &length);
    const std::string port = std::to_string(ntohs(a.sin_port));

    const auto start = std::chrono::steady_clock::now();
    const auto run =
        Cli(dir, {"--port", "rfc2217://127.0.0.1:" + port, "--connect-timeout", "1", kExample});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.end.status, MissingDeviceStatus(dir)) << run.output;
    EXPECT_NE(run.output.find("127.0.0.1:" + port + " does not negotiate RFC 2217"),
              std::string::npos)
        << run.output;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 10s);
}

}  // namespace
}  // namespace tervolt
