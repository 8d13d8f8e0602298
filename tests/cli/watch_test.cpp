// SPDX-License-Identifier: GPL-2.0-or-later
// A new build written as it lands: the settling of a burst of changes, the
// judging of what landed, the system's word of a change, and tervolt-cli
// --watch as a program against the virtual target.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "base/file_watch.h"
#include "cli/run/build_watch.h"
#include "engine/sha256.h"
#include "tests/cli/child_process.h"
#include "tests/support/wait_until.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

std::string Build(std::uint8_t version, int records = 3) {
    std::string text;
    for (int r = 0; r < records; ++r) {
        std::vector<std::uint8_t> data(8, static_cast<std::uint8_t>(version + r));
        text += sim::HexRecord(static_cast<std::uint16_t>(r * 8), 0x00, data) + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

void WriteInPlace(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// As build tools do: a new file beside it, renamed onto it.
void ReplaceByRename(const std::string& path, std::string_view text) {
    WriteInPlace(path + ".tmp", text);
    std::filesystem::rename(path + ".tmp", path);
}

using test::WaitUntil;

// Each change starts the quiet anew; it settles once, kSettleTime after the
// last change.
TEST(BuildWatch, SettlesOnceAfterTheLastChange) {
    using Clock = engine::Settling::Clock;
    const Clock::time_point t0{};
    struct Case {
        const char* name;
        std::vector<int> changesAt;  // ms
        int askedAt;
        bool settled;
    } cases[] = {
        {"nothing changed", {}, 1000, false},
        {"one change, too soon", {0}, 299, false},
        {"one change, quiet long enough", {0}, 300, true},
        {"a burst: quiet from the last", {0, 100, 250}, 400, false},
        {"a burst, settled", {0, 100, 250}, 550, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Settling settling;
        for (const int at : c.changesAt) settling.Changed(t0 + std::chrono::milliseconds(at));
        EXPECT_EQ(settling.Settled(t0 + std::chrono::milliseconds(c.askedAt)), c.settled);
        if (c.settled) {
            EXPECT_FALSE(settling.Settled(t0 + std::chrono::milliseconds(c.askedAt + 1000)))
                << "settles once";
        }
    }
}

TEST(BuildWatch, JudgesWhatLanded) {
    TempDir dir;
    const std::string path = dir.Write("app.hex", Build(1));
    const std::string written = engine::FileSha256(path);
    EXPECT_EQ(engine::JudgeBuild(path, {}, written).kind, engine::BuildFinding::Kind::Same);
    EXPECT_EQ(engine::JudgeBuild(path, {}, "").kind, engine::BuildFinding::Kind::New);
    WriteInPlace(path, Build(1).substr(0, 20));
    const engine::BuildFinding half = engine::JudgeBuild(path, {}, written);
    EXPECT_EQ(half.kind, engine::BuildFinding::Kind::Refused);
    EXPECT_FALSE(half.reason.empty());
    std::filesystem::remove(path);
    EXPECT_EQ(engine::JudgeBuild(path, {}, written).kind, engine::BuildFinding::Kind::Refused);
}

// The system's word: a write in place and a rename onto the file wake the
// wait, another file in the same directory does not, and a wait with no
// change sleeps its whole time.
TEST(FileWatch, HearsTheFileAloneAndSleepsOtherwise) {
    TempDir dir;
    const std::string path = dir.Write("app.hex", Build(1));
    base::FileWatch watch(path);
    ASSERT_TRUE(watch.Notifies());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(watch.Wait(300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

    dir.Write("other.hex", Build(2));
    EXPECT_FALSE(watch.Wait(200ms));
    WriteInPlace(path, Build(3));
    EXPECT_TRUE(watch.Wait(1000ms));
    while (watch.Wait(50ms)) {
    }
    ReplaceByRename(path, Build(4));
    EXPECT_TRUE(watch.Wait(1000ms));
}

sim::TargetBehaviour Program(const std::string& banner, std::uint64_t stream = 0) {
    sim::TargetBehaviour b;
    b.program = sim::ProgramBehaviour{.banner = banner, .streamBytes = stream};
    return b;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Without a console: each kind of landing, one after the other, on one
// watching run; each new build written once and given its verdict.
TEST(CliWatch, EachNewBuildWrittenOnce) {
    sim::VirtualTarget target(Program("blink ready\r\n"));
    TempDir dir;
    const std::string path = dir.Write("app.hex", Build(1));
    test::ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--watch",
                                     "--expect", "ready", "-q", path},
                            .cwd = dir.Path(),
                            .separateErrors = true});
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 1; }, 30s));
    std::this_thread::sleep_for(300ms);  // the verdict, then the watch

    // Two halves 150 ms apart: the first half alone would fail the check.
    const std::string second = Build(2);
    WriteInPlace(path, second.substr(0, second.size() / 2));
    std::this_thread::sleep_for(150ms);
    WriteInPlace(path, second);
    ASSERT_TRUE(WaitUntil([&] { return target.EndCount() == 2; }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 2; }, 10s));
    std::this_thread::sleep_for(300ms);

    ReplaceByRename(path, Build(3));
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 3; }, 10s));
    std::this_thread::sleep_for(300ms);

    WriteInPlace(path, Build(3));  // the same bytes again
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(target.EndCount(), 3u);

    ReplaceByRename(path, ":10000000broken\r\n");
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(target.EndCount(), 3u);
    ReplaceByRename(path, Build(4));
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 4; }, 10s));
    std::this_thread::sleep_for(300ms);

    // A burst of five builds inside 300 ms: the last one written, once.
    for (std::uint8_t v = 5; v < 10; ++v) {
        ReplaceByRename(path, Build(v));
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 5; }, 10s));
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(target.EndCount(), 5u);

    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << cli.Errors();
    EXPECT_EQ(Count(cli.Output(), "Program answered: blink ready\n"), 5u) << cli.Output();
    EXPECT_EQ(Count(cli.Errors(), "--- app.hex changed, writing ---\n"), 4u) << cli.Errors();
    EXPECT_EQ(Count(cli.Errors(), "--- app.hex rewritten with the same content, not written ---"),
              1u)
        << cli.Errors();
    EXPECT_EQ(Count(cli.Errors(), "not written, waiting for the next change\n"), 1u)
        << cli.Errors();
}

// Several boards: every board written again, each with its verdict.
TEST(CliWatch, EveryBoardWrittenAgain) {
    sim::VirtualTarget first(Program("ready\r\n"));
    sim::VirtualTarget second(Program("ready\r\n"));
    TempDir dir;
    const std::string path = dir.Write("app.hex", Build(1));
    test::ChildProcess cli(
        {.argv = {test::CliPath(), "--port", first.DevicePath(), "--port", second.DevicePath(),
                  "--watch", "--expect", "ready", "-q", path},
         .cwd = dir.Path(),
         .separateErrors = true});
    ASSERT_TRUE(WaitUntil([&] { return second.ProgramsPlayed() == 1; }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return first.ProgramsPlayed() == 1; }, 30s));
    std::this_thread::sleep_for(300ms);
    ReplaceByRename(path, Build(2));
    ASSERT_TRUE(WaitUntil([&] { return first.ProgramsPlayed() == 2; }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return second.ProgramsPlayed() == 2; }, 10s));
    std::this_thread::sleep_for(300ms);
    cli.Signal(SIGINT);
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << cli.Errors();
    EXPECT_EQ(Count(cli.Output(), "2 of 2 boards OK"), 2u) << cli.Output();
    EXPECT_EQ(Count(cli.Output(), "Program answered: ready"), 4u) << cli.Output();
}

// With the console: the marked line, the write, and the console goes on;
// the program's banner and stream arrive whole after each write.
TEST(CliWatch, ConsoleGoesOnAfterEachWrite) {
    constexpr std::uint64_t kStream = 3000;
    sim::VirtualTarget target(Program("up\r\n", kStream));
    TempDir dir;
    const std::string path = dir.Write("app.hex", Build(1));
    test::ChildProcess cli({.argv = {test::CliPath(), "--port", target.DevicePath(), "--watch",
                                     "--monitor", "-q", path},
                            .cwd = dir.Path(),
                            .separateErrors = true,
                            .inputTerminal = true});
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 1; }, 30s));
    std::this_thread::sleep_for(300ms);
    ReplaceByRename(path, Build(2));
    ASSERT_TRUE(WaitUntil([&] { return target.ProgramsPlayed() == 2; }, 10s));
    std::string stream = "All OK !\nup\r\n";
    for (std::uint64_t i = 0; i < kStream; ++i) stream += static_cast<char>(sim::StreamByte(i));
    // The marked line on stderr first ends the line the program left open,
    // on stdout alone (the log keeps the bytes as they came).
    const std::string seen = stream + (stream.back() == '\n' ? "" : "\n") + stream;
    ASSERT_TRUE(cli.WaitForOutput(seen, 10s)) << cli.Output().size();
    EXPECT_EQ(cli.Output(), seen);
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << cli.Errors();
    EXPECT_EQ(target.EndCount(), 2u);
    EXPECT_NE(cli.Errors().find("--- app.hex changed, writing ---\n"), std::string::npos)
        << cli.Errors();
}

// Several boards' consoles: a new build is written to every board while the
// consoles wait for nothing but their ports and keys, and they go on.
TEST(CliWatch, EveryBoardsConsoleGoesOnAfterEachWrite) {
    sim::VirtualTarget first(Program("up\r\n"));
    sim::VirtualTarget second(Program("up\r\n"));
    TempDir dir;
    const std::string path = dir.Write("app.hex", Build(1));
    test::ChildProcess cli({.argv = {test::CliPath(), "--port", first.DevicePath(), "--port",
                                     second.DevicePath(), "--watch", "--monitor", "-q", path},
                            .cwd = dir.Path(),
                            .separateErrors = true,
                            .inputTerminal = true});
    ASSERT_TRUE(WaitUntil([&] { return first.ProgramsPlayed() == 1; }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return second.ProgramsPlayed() == 1; }, 30s));
    ASSERT_TRUE(cli.WaitForOutput(": up\r\n", 10s)) << cli.Output();
    std::this_thread::sleep_for(300ms);
    ReplaceByRename(path, Build(2));
    ASSERT_TRUE(WaitUntil([&] { return first.ProgramsPlayed() == 2; }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return second.ProgramsPlayed() == 2; }, 10s));
    // Both banners are on their lines by the time the batch has ended, and
    // the consoles show them before they read the key.
    cli.Type("\x14q");
    const auto end = cli.Wait(20s);
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.status, 0) << cli.Errors();
    EXPECT_EQ(Count(cli.Output(), ": up\r\n"), 4u) << cli.Output();
    EXPECT_EQ(Count(cli.Errors(), "--- app.hex changed, writing ---\n"), 1u) << cli.Errors();
    EXPECT_EQ(first.EndCount(), 2u);
    EXPECT_EQ(second.EndCount(), 2u);
}

}  // namespace
}  // namespace tervolt
