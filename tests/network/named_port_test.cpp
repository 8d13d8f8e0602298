// SPDX-License-Identifier: GPL-2.0-or-later
// A network port in the other places a port is named, through real ser2net
// on 127.0.0.1: the console after a download and the console alone, a COMn
// that [Ports] leads to the server, the record of a board written there;
// and the line as the target sees it, a server that declines the serial
// port control, and one that stops answering during the writing.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string_view>
#include <thread>

#include "base/unique_fd.h"
#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tests/network/served_cases.h"
#include "tests/network/server_bed.h"
#include "tests/support/wait_until.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::Accepter;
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

// A board whose written program greets and echoes what it receives.
sim::TargetBehaviour GreetingProgram() {
    sim::TargetBehaviour b = WiredToRts();
    b.program = sim::ProgramBehaviour{.banner = "app up\r\n", .echo = true};
    return b;
}

sim::ByteImage ProgramOf(const std::string& text) {
    auto image = sim::HexToBytes(text);
    EXPECT_TRUE(image);
    return sim::Slice(image.value_or(sim::ByteImage{}), 0, kConfigBytes);
}

sim::ByteImage Written(const sim::VirtualTarget& target) {
    return ProgramOf(sim::WordsToHex(target.Memory()));
}

using test::WaitUntil;

// ser2net opens the serial device only while a client is connected, so a
// banner sent 1 ms after the second reset reaches the console only if the
// download's connection was kept for it; the echo shows that keys go the
// same way.
TEST(NetworkConsole, FollowsTheDownloadOnTheSameConnection) {
    TempDir dir;
    sim::VirtualTarget target(GreetingProgram());
    SerialServer server(ServerKind::Ser2net, dir, target);
    ChildProcess cli({.argv = {test::CliPath(), "--port", server.Url(), "--monitor",
                               "--search-timeout", "10", kExample},
                      .cwd = dir.Path(),
                      .separateErrors = true,
                      .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput("All OK !\napp up\r\n", 30s)) << cli.Output();
    cli.Type("ab\r");
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramInput() == "ab\r"; }, 10s))
        << target.ProgramInput();
    ASSERT_TRUE(cli.WaitForOutput("app up\r\nab\r", 10s)) << cli.Output();
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_EQ(target.StrayByteCount(), 0u);
}

// The console alone on a network port, and Ctrl-T f writing the board
// through it, the program's banner after.
TEST(NetworkConsole, MonitorOnlyOpensTheConsoleAndCtrlTfWritesThroughIt) {
    TempDir dir;
    sim::VirtualTarget target(GreetingProgram());
    SerialServer server(ServerKind::Ser2net, dir, target);
    ChildProcess cli({.argv = {test::CliPath(), "--port", server.Url(), "--monitor-only=19200",
                               "--search-timeout", "10", kExample},
                      .cwd = dir.Path(),
                      .inputTerminal = true});
    ASSERT_TRUE(cli.WaitForOutput("console on " + server.Url() + " at 19200 Bd", 20s))
        << cli.Output();
    cli.Type(
        "\x14"
        "f");
    ASSERT_TRUE(WaitUntil([&] { return target.EndCount() == 1; }, 30s)) << cli.Output();
    ASSERT_TRUE(cli.WaitForOutput("app up\r\n", 10s)) << cli.Output();
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Output();
    EXPECT_EQ(Written(target), ProgramOf(test::ReadFile(kExample)));
}

std::size_t Count(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The loop on a board behind a server: the program's answer is each build's
// verdict, a new build is written through the same server as it lands, and
// the console goes on after it on its connection.
TEST(NetworkLoop, EachNewBuildIsWrittenThroughTheServerAndAnswers) {
    TempDir dir;
    sim::VirtualTarget target(GreetingProgram());
    SerialServer server(ServerKind::Ser2net, dir, target);
    const std::string path = dir.Write("app.hex", test::ReadFile(kExample));
    ChildProcess cli({.argv = {test::CliPath(), "--port", server.Url(), "--monitor", "--watch",
                               "--expect", "app up", "--search-timeout", "10", path},
                      .cwd = dir.Path(),
                      .separateErrors = true,
                      .inputTerminal = true});
    // Output and errors both come in while the child is pumped for a text
    // that never comes.
    const auto seen = [&](const std::string& stream, std::string_view part, std::size_t n) {
        return WaitUntil(
            [&] {
                cli.WaitForOutput("\x01", 50ms);
                return Count(stream, part) >= n;
            },
            30s);
    };
    ASSERT_TRUE(seen(cli.Errors(), "Program answered: app up", 1)) << cli.Errors();
    ASSERT_TRUE(seen(cli.Output(), "app up\r\n", 1)) << cli.Output();

    std::string build;
    for (int r = 0; r < 4; ++r) {
        const std::vector<std::uint8_t> data(8, static_cast<std::uint8_t>(0x20 + r));
        build += sim::HexRecord(static_cast<std::uint16_t>(r * 8), 0x00, data) + "\r\n";
    }
    build += ":00000001FF\r\n";
    dir.Write("app.hex.tmp", build);
    std::filesystem::rename(dir.File("app.hex.tmp"), path);

    ASSERT_TRUE(WaitUntil([&] { return target.EndCount() == 2; }, 30s)) << cli.Errors();
    ASSERT_TRUE(seen(cli.Errors(), "Program answered: app up", 2)) << cli.Errors();
    ASSERT_TRUE(seen(cli.Output(), "app up\r\n", 2)) << cli.Output();
    EXPECT_NE(cli.Errors().find("--- app.hex changed, writing ---"), std::string::npos)
        << cli.Errors();
    // The new build's words over the old program's (nothing is erased).
    EXPECT_EQ(sim::Slice(Written(target), 0, 32), ProgramOf(build));
    cli.Type("ab\r");
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramInput().ends_with("ab\r"); }, 10s))
        << target.ProgramInput();
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited && end.status == 0) << cli.Errors();
    EXPECT_EQ(target.StrayByteCount(), 0u);
}

// COM3 of the settings file leads to the server, named on the command line
// or by the file's own Port=; the record names the server as the board's
// device.
TEST(NetworkPortsMapping, ComNLeadsToTheServerAndTheRecordNamesIt) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* setup;
    };
    const Case cases[] = {
        {.name = "--port COM3", .args = {"--port", "COM3"}, .setup = ""},
        {.name = "Port=COM3", .args = {}, .setup = "[Setup]\nPort=COM3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        sim::VirtualTarget target(WiredToRts());
        SerialServer server(ServerKind::Ser2net, dir, target);
        dir.Write("tervolt.ini", std::string(c.setup) + "[Ports]\nCOM3=" + server.Url() + "\n");
        std::vector<std::string> args = c.args;
        args.insert(args.end(),
                    {"--log", dir.File("boards.jsonl"), "--search-timeout", "10", kExample});
        const auto run = Cli(dir, args);
        EXPECT_EQ(run.end.status, 0) << run.output << server.Output();
        EXPECT_EQ(Written(target), ProgramOf(test::ReadFile(kExample)));
        const std::string record = test::ReadFile(dir.File("boards.jsonl"));
        EXPECT_NE(record.find("\"device\":\"" + server.Url() + "\""), std::string::npos) << record;
        EXPECT_NE(record.find("\"result\":\"All OK !\""), std::string::npos) << record;
    }
}

// Raw TCP carries no modem line whichever name led to it: a COMn mapped
// to tcp:// is refused with the default reset as tcp:// itself is, before
// anything reaches the line, and written once the reset needs no line.
TEST(NetworkPortsMapping, RawTcpThroughComNIsRefusedAsTheNameItselfIs) {
    TempDir dir;
    sim::VirtualTarget target;
    SerialServer server(ServerKind::Ser2net, dir, target, Accepter::Raw);
    const std::string why =
        " is raw TCP, with no DTR or RTS to reset the board: give --reset none or --reset manual";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* setup;
        int status;
        std::string told;
    };
    const Case cases[] = {
        {.name = "--port COM3",
         .args = {"--port", "COM3"},
         .setup = "",
         .status = 2,
         .told = "--port 'COM3' (" + server.Url() + " in [Ports])" + why},
        {.name = "Port=COM3",
         .args = {},
         .setup = "[Setup]\nPort=COM3\n",
         .status = 2,
         .told = "Port='COM3' (" + server.Url() + " in [Ports])" + why},
        {.name = "Reset=none in the file",
         .args = {"--port", "COM3"},
         .setup = "[Setup]\nReset=none\nResetAfter=none\n",
         .status = 0,
         .told = "All OK !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("tervolt.ini", std::string(c.setup) + "[Ports]\nCOM3=" + server.Url() + "\n");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--search-timeout", "10", kExample});
        const auto run = Cli(dir, args);
        EXPECT_EQ(run.end.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.told), std::string::npos) << run.output;
        EXPECT_EQ(target.EndCount(), c.status == 0 ? 1u : 0u);
    }
    EXPECT_EQ(Written(target), ProgramOf(test::ReadFile(kExample)));
}

// The line changes a download makes, as the target saw them through the
// server: the reset before the search and the one after the end command,
// each in its order, each hold at least its wait (less a margin for the
// two paths' jitter), the end command before the second pulse.
TEST(NetworkResetLine, BothPulsesInTheirOrderAndWidthsAsTheTargetSeesThem) {
    TempDir dir;
    sim::VirtualTarget target(WiredToRts());
    SerialServer server(ServerKind::Ser2net, dir, target);
    const auto run = Cli(dir, {"--port", server.Url(), "--search-timeout", "10", kExample});
    ASSERT_EQ(run.end.status, 0) << run.output;

    // Only the moves that change a line: a server may set a line to what it
    // already is when it opens the device.
    std::vector<test::ServedLineChange> moves;
    bool dtr = false, rts = false;
    for (const auto& change : server.LineChanges()) {
        bool& level = change.line == engine::ResetLine::Dtr ? dtr : rts;
        if (level != change.on)
            moves.push_back(change);
        level = change.on;
    }
    const auto name = [](const test::ServedLineChange& c) {
        return std::string(c.line == engine::ResetLine::Dtr ? "D" : "R") + (c.on ? "1" : "0");
    };
    std::string order;
    for (const auto& move : moves) order += name(move) + " ";
    // D1 R1 (250 ms) R0 before the search; D0 R1 (250 ms) R0 after the end.
    const auto first = order.find("D1 R1 R0 ");
    ASSERT_NE(first, std::string::npos) << order;
    const auto second = order.find("D0 R1 R0 ", first);
    ASSERT_NE(second, std::string::npos) << order;
    const std::size_t a = first / 3, b = second / 3;
    EXPECT_GE(moves[a + 2].at - moves[a + 1].at, 200ms) << order;
    EXPECT_LT(moves[a + 2].at - moves[a + 1].at, 2s) << order;
    EXPECT_GE(moves[b + 2].at - moves[b + 1].at, 200ms) << order;
    EXPECT_LT(moves[b + 2].at - moves[b + 1].at, 2s) << order;
    EXPECT_EQ(target.EndCount(), 1u);
}

// A Telnet server that declines every option it is offered or asked for,
// as a Telnet server without RFC 2217 does; never a byte of data.
class DecliningServer {
public:
    DecliningServer() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_.Get(), 4) != 0)
            throw std::runtime_error("listen");
        socklen_t length = sizeof a;
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~DecliningServer() {
        stop_ = true;
        thread_.join();
    }
    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

private:
    void Serve() {
        base::UniqueFd client;
        std::vector<std::uint8_t> pending;
        while (!stop_) {
            pollfd p{client ? client.Get() : listener_.Get(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            if (!client) {
                client.Reset(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
                continue;
            }
            std::uint8_t buffer[256];
            const ssize_t n = ::read(client.Get(), buffer, sizeof buffer);
            if (n <= 0) {
                client.Reset();
                continue;
            }
            pending.insert(pending.end(), buffer, buffer + n);
            std::vector<std::uint8_t> reply;
            std::size_t i = 0;
            for (; i < pending.size(); ++i) {
                if (pending[i] != 255)
                    continue;
                if (i + 2 >= pending.size())
                    break;  // the rest of it comes with the next read
                const std::uint8_t verb = pending[i + 1], option = pending[i + 2];
                if (verb == 251 || verb == 253)  // WILL -> DONT, DO -> WONT
                    reply.insert(
                        reply.end(),
                        {255, verb == 251 ? std::uint8_t{254} : std::uint8_t{252}, option});
                i += 2;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i));
            if (!reply.empty())
                (void)!::write(client.Get(), reply.data(), reply.size());
        }
    }

    base::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A server that speaks Telnet but declines COM-PORT-OPTION is told as such,
// with what to do about it, and ends as a port that would not open; ser2net
// serving the port as plain Telnet, and a small server of the test's own.
TEST(NetworkRefusal, AServerThatDeclinesComPortOptionIsToldAsSuch) {
    TempDir dir;
    const int openFailed = Cli(dir, {"--port", dir.File("no-such-device"), kExample}).end.status;
    sim::VirtualTarget target(WiredToRts());
    SerialServer telnetOnly(ServerKind::Ser2net, dir, target, Accepter::TelnetOnly);
    DecliningServer declining;
    for (const std::string& url : {telnetOnly.Url(), declining.Url()}) {
        SCOPED_TRACE(url);
        const auto run = Cli(dir, {"--port", url, kExample}, 20s);
        EXPECT_EQ(run.end.status, openFailed) << run.output;
        const std::string hostPort = url.substr(std::string("rfc2217://").size());
        EXPECT_NE(run.output.find(hostPort +
                                  " refuses COM-PORT-OPTION: it serves no serial port control of "
                                  "RFC 2217 (serve the port as telnet(rfc2217), or name it tcp:// "
                                  "with --reset none)"),
                  std::string::npos)
            << run.output;
    }
    EXPECT_TRUE(target.Commands().empty());
}

// A server that hangs during the writing, its connection still open: the
// exchange's timeout ends the board as a board that stopped answering,
// not the connection's limit, and nothing waits longer.
TEST(NetworkRefusal, AServerThatStopsAnsweringDuringTheWritingTimesOut) {
    TempDir dir;
    sim::TargetBehaviour slow = WiredToRts();
    slow.pace = true;
    slow.wordWriteTime = 5ms;
    sim::VirtualTarget target(slow);
    SerialServer server(ServerKind::Ser2net, dir, target);
    std::string text;
    for (int r = 0; r < 200; ++r)
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 8), 0x00,
                               std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(r))) +
                "\r\n";
    const std::string file = dir.Write("long.hex", text + ":00000001FF\r\n");
    ChildProcess cli(ChildLaunch{.argv = {test::CliPath(), "--port", server.Url(), "--log",
                                          dir.File("boards.jsonl"), "--search-timeout", "10", file},
                                 .cwd = dir.Path()});
    ASSERT_TRUE(target.WaitFor([](const auto& commands) { return commands.size() > 10; }, 30s));
    server.Freeze();
    const auto frozen = std::chrono::steady_clock::now();
    const auto end = cli.Wait(30s);
    EXPECT_TRUE(end.exited) << cli.Output();
    EXPECT_EQ(end.status, 1) << cli.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - frozen, 5s);
    EXPECT_NE(cli.Output().find("no reply in time"), std::string::npos) << cli.Output();
    const std::string record = test::ReadFile(dir.File("boards.jsonl"));
    EXPECT_NE(record.find("\"device\":\"" + server.Url() + "\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"result\":\"Writing error !\""), std::string::npos) << record;
}

// --doctor URL against what a user meets: a server that is fine (its
// signature, a purge's round trip), one serving plain Telnet or raw TCP, a
// port nothing listens on, a name that leads nowhere, a host that accepts
// and never negotiates; each failure with its fix, and 1 for any of them.
TEST(NetworkDoctor, TellsEachStepAndTheFixForTheOneThatFailed) {
    TempDir dir;
    sim::VirtualTarget target(WiredToRts()), plain(WiredToRts()), raw;
    SerialServer server(ServerKind::Ser2net, dir, target);
    SerialServer telnetOnly(ServerKind::Ser2net, dir, plain, Accepter::TelnetOnly);
    SerialServer rawServer(ServerKind::Ser2net, dir, raw, Accepter::Raw);
    const std::string closed = "rfc2217://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
    base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener.Get(), 4), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&a), &length);
    const std::string silent = "rfc2217://127.0.0.1:" + std::to_string(ntohs(a.sin_port));

    struct Case {
        std::string url;
        int status;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {server.Url(),
         0,
         {"  resolved: 127.0.0.1\n  connected: yes\n  negotiated: BINARY, SUPPRESS-GO-AHEAD and "
          "COM-PORT-OPTION\n  server: ser2net",
          "  purge round trip: ", " ms\n\nNo problem found.\n"}},
        {rawServer.Url(), 0, {"  raw TCP: no negotiation", "No problem found."}},
        {telnetOnly.Url(),
         1,
         {"refuses COM-PORT-OPTION",
          "  Fix: serve the port with RFC 2217 (in ser2net.yaml: "
          "accepter: telnet(rfc2217),tcp," +
              std::to_string(telnetOnly.Port()) + ")"}},
        {closed, 1, {"  connected: no\n", ": Connection refused\n  Fix: nothing listens on port"}},
        {"rfc2217://no-such-host.invalid:3003",
         1,
         {"  resolved: no\n", "  Fix: check the host's name, or give its address instead"}},
        {silent,
         1,
         {"  negotiated: no\n", "does not negotiate RFC 2217",
          "  Fix: the server speaks no Telnet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto run = Cli(dir, {"--doctor", c.url, "--connect-timeout", "0.5"}, 20s);
        EXPECT_EQ(run.end.status, c.status) << run.output;
        EXPECT_EQ(run.output.rfind("Network port " + c.url + ":\n", 0), 0u) << run.output;
        for (const std::string& text : c.told)
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
    EXPECT_TRUE(target.Commands().empty());
}

}  // namespace
}  // namespace tervolt
