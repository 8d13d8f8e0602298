// SPDX-License-Identifier: GPL-2.0-or-later
// Faults on the serial line, provoked through the virtual target: each run
// must reach its own ending in bounded time and give back all it took.

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/run_fixture.h"

namespace tervolt::faults {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// The target's default behaviour with one change made to it.
template <typename Change>
sim::TargetBehaviour Misbehaving(Change change) {
    sim::TargetBehaviour behaviour;
    change(behaviour);
    return behaviour;
}

class LineFault : public RunFixture {
protected:
    void SetUp() override {
        hexPath = dir.File("program.hex");
        WriteFile(hexPath, HexWithRecords(20));
    }
    std::string hexPath;
};

// The target's side of the line closes after some accepted records, as when
// a USB adapter is pulled: the host's writes and reads fail, and the
// exchange under way ends as a timeout, not a hang or a crash.
TEST_F(LineFault, TargetVanishesInTheMiddleOfADownload) {
    target.OnCommand([this](const sim::ReceivedCommand& command) {
        if (command.command == 0xE3 && target.WritePackets().size() == 5)
            target.Vanish();
    });
    Download(hexPath);

    EXPECT_EQ(outcome, engine::RunOutcome::Failed);
    EXPECT_EQ(display.Boxes(), (Strings{"Timeout of communication !", "Writing error !"}));
    EXPECT_EQ(display.Infos().back(), "Wrong writing !");
    EXPECT_EQ(target.WritePackets().size(), 5u);
    EXPECT_LT(elapsed, 2s);  // the hang-up ends the exchange's read at once
    EXPECT_TRUE(download->Port().Vanished());
    ExpectNothingLeftBehind(true, false);
}

double ThreadCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Gone while the host is still probing: the hang-up ends the search at
// once with the search's own timeout ending, bound or no bound, and the
// search never spun while it lasted.
TEST_F(LineFault, TargetVanishesDuringTheSearch) {
    target.SetBehaviour(Misbehaving([](sim::TargetBehaviour& b) { b.ignoreProbes = 1000; }));
    job.search = engine::SearchBound{};  // an endless search: only the hang-up can end it
    display.onPump = [this](int) {
        if (target.ProbeCount() >= 5)
            target.Vanish();
    };
    const double cpuBefore = ThreadCpuMs();
    Download(hexPath);
    const double cpuMs = ThreadCpuMs() - cpuBefore;

    EXPECT_EQ(outcome, engine::RunOutcome::PortVanished);
    EXPECT_EQ(display.Infos().back(), "Timeout of communication !");
    EXPECT_EQ(display.Boxes(),
              (Strings{"Timeout of communication, \r\nplease check port and ready of PIC for "
                       "download !"}));
    EXPECT_TRUE(download->Port().Vanished());
    EXPECT_LT(elapsed, 2s);
    const double wallMs = std::chrono::duration<double, std::milli>(elapsed).count();
    EXPECT_LT(cpuMs, 0.1 * wallMs) << cpuMs << " ms of CPU in " << wallMs << " ms";
    EXPECT_TRUE(target.WritePackets().empty());
    ExpectNothingLeftBehind(true, false);
}

// Whatever the line does, at most one probe per 0.1 s: a deaf target, a
// target that floods the line with zeros, a closed port.
TEST_F(LineFault, TheSearchNeverProbesFasterThanTenTimesASecond) {
    target.SetBehaviour(Misbehaving([](sim::TargetBehaviour& b) { b.ignoreProbes = 1000; }));
    job.search = engine::SearchBound{1s, {}};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        // A steady stream, well below what the line's buffers hold between
        // two purges, so that the sender never blocks.
        const std::vector<std::uint8_t> zeros(16, 0x00);
        while (flooding) {
            target.SendRaw(zeros);
            std::this_thread::sleep_for(2ms);
        }
    });
    const double cpuBefore = ThreadCpuMs();
    Download(hexPath);
    const double cpuMs = ThreadCpuMs() - cpuBefore;
    flooding = false;
    flood.join();

    EXPECT_EQ(outcome, engine::RunOutcome::SearchTimedOut);
    EXPECT_LE(target.ProbeCount(), 12u) << "probes in 1 s of search";
    EXPECT_GE(target.ProbeCount(), 5u);
    const double wallMs = std::chrono::duration<double, std::milli>(elapsed).count();
    EXPECT_LT(cpuMs, 0.1 * wallMs) << cpuMs << " ms of CPU in " << wallMs << " ms";
    ExpectNothingLeftBehind();
}

struct StallCase {
    const char* name;
    std::chrono::milliseconds gap;
    bool accepted;
};
// Named, not dumped as bytes, in test listings.
void PrintTo(const StallCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyStall : public LineFault, public ::testing::WithParamInterface<StallCase> {};

// The two reply bytes come apart. Within the 50 ms between-bytes limit the
// reply counts; beyond it the read ends early with one byte, a refusal
// without the timeout box, long before the 1.2 s read limit.
TEST_P(ReplyStall, BetweenTheTwoReplyBytes) {
    const StallCase& c = GetParam();
    target.SetBehaviour(Misbehaving([&](sim::TargetBehaviour& b) { b.replyGap = c.gap; }));
    WriteFile(hexPath, HexWithRecords(3));
    Download(hexPath);

    if (c.accepted) {
        EXPECT_EQ(outcome, engine::RunOutcome::Success);
        EXPECT_TRUE(display.Boxes().empty());
        EXPECT_EQ(target.WritePackets().size(), 3u);
    } else {
        EXPECT_EQ(outcome, engine::RunOutcome::Failed);
        EXPECT_EQ(display.Boxes(), Strings{"Writing error !"});
        // The read gave up 50 ms after the first byte, not at the 400 ms gap.
        EXPECT_LT(elapsed, 350ms);
        // The target logs a command once its reply is out, gap included.
        EXPECT_EQ(WritePacketsLogged(1), 1u);
        EXPECT_EQ(target.EndCount(), 0u);
    }
    ExpectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(Gaps, ReplyStall,
                         ::testing::Values(StallCase{.name = "Brief", .gap = 5ms, .accepted = true},
                                           StallCase{
                                               .name = "Stalled", .gap = 400ms, .accepted = false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct GarbageCase {
    const char* name;
    std::vector<std::uint8_t> before;
};
// Named, not dumped as bytes, in test listings.
void PrintTo(const GarbageCase& c, std::ostream* out) {
    *out << c.name;
}

class Garbage : public LineFault, public ::testing::WithParamInterface<GarbageCase> {};

// Noise arrives where the reply should be. Whatever the bytes, the write is
// refused (no timeout box, since bytes did come), the rest is purged, and
// nothing more goes out.
TEST_P(Garbage, InsteadOfTheReply) {
    target.SetBehaviour(
        Misbehaving([](sim::TargetBehaviour& b) { b.strayBefore = GetParam().before; }));
    Download(hexPath);

    EXPECT_EQ(outcome, engine::RunOutcome::Failed);
    EXPECT_EQ(display.Boxes(), Strings{"Writing error !"});
    EXPECT_EQ(display.Infos().back(), "Wrong writing !");
    EXPECT_EQ(WritePacketsLogged(1), 1u);
    EXPECT_EQ(target.EndCount(), 0u);
    ExpectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(
    Noise, Garbage,
    ::testing::Values(GarbageCase{.name = "Zeros", .before = {0x00, 0x00}},
                      GarbageCase{.name = "OneByte", .before = {0x55}},
                      GarbageCase{.name = "ReplyDoubledFirst", .before = {0xE7}},
                      GarbageCase{.name = "Swapped", .before = {0xE4, 0xE7}},
                      GarbageCase{.name = "Flood",
                                  .before = std::vector<std::uint8_t>(3000, 0xA5)}),
    [](const auto& tested) { return std::string(tested.param.name); });

struct LateCase {
    const char* name;
    bool refuse;  // the target refuses the next record; otherwise it says nothing
    Strings boxes;
};
// Named, not dumped as bytes, in test listings.
void PrintTo(const LateCase& c, std::ostream* out) {
    *out << c.name;
}

class LateReply : public LineFault, public ::testing::WithParamInterface<LateCase> {};

// A reply from earlier (here an extra E7 E4) is waiting on the line when the
// next write goes out, and the target then refuses or says nothing. The purge
// before the write must throw the stale bytes away, or the host would take
// them for the next record's acceptance and report a failed download as good.
TEST_P(LateReply, LandsInTheNextExchange) {
    target.SetBehaviour(Misbehaving([](sim::TargetBehaviour& b) {
        (GetParam().refuse ? b.wrongReplyAfter : b.silentAfter) = 4;
    }));
    // The pump of the fifth record's exchange: five lines read so far (the
    // first progress value is the run's 0).
    bool injected = false;
    display.onPump = [&](int) {
        if (injected || display.Progresses().size() != 6)
            return;
        injected = true;
        target.SendRaw({0xE7, 0xE4});
        std::this_thread::sleep_for(30ms);  // let the bytes reach the host's side
    };
    Download(hexPath);

    EXPECT_TRUE(injected);
    EXPECT_EQ(outcome, engine::RunOutcome::Failed);
    EXPECT_EQ(display.Boxes(), GetParam().boxes);
    EXPECT_EQ(WritePacketsLogged(5), 5u);
    ExpectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LateReply,
    ::testing::Values(LateCase{.name = "ThenRefused", .refuse = true, .boxes = {"Writing error !"}},
                      LateCase{.name = "ThenSilent",
                               .refuse = false,
                               .boxes = {"Timeout of communication !", "Writing error !"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace tervolt::faults
