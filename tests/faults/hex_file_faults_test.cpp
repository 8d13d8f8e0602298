// SPDX-License-Identifier: GPL-2.0-or-later
// Faults in the HEX file: a file that changes between the run's two passes,
// and a huge file with very long lines, whose reading must stay within a
// small, fixed amount of memory.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "engine/run_error.h"
#include "tests/faults/run_fixture.h"

namespace tervolt::faults {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

struct ChangeCase {
    const char* name;
    std::string checked;  // what the file holds when the download starts
    std::string later;    // what it holds once the search has begun
    engine::RunOutcome outcome;
    unsigned packets;
    Strings boxes;
};
// Named, not dumped as bytes, in test listings.
void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplacedBetweenPasses : public RunFixture,
                              public ::testing::WithParamInterface<ChangeCase> {};

// The file is checked, then becomes something else before it is counted
// (the search's first pump comes in between). Whatever it becomes, the run
// writes nothing and never sends the end command; its progress stays within
// 0..100 and never goes back.
TEST_P(ReplacedBetweenPasses, RunWritesNothingOfAChangedFile) {
    const ChangeCase& c = GetParam();
    const std::string path = dir.File("changing.hex");
    WriteFile(path, c.checked);
    bool changed = false;
    display.onPump = [&](int) {
        if (!changed && !display.Infos().empty() &&
            display.Infos().back() == "Searching for bootloader.") {
            changed = true;
            WriteFile(path, c.later);
        }
    };
    Download(path);
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(target.WritePackets().size(), c.packets);
    EXPECT_EQ(target.EndCount(), 0u);
    EXPECT_EQ(display.Boxes(), c.boxes);
    const auto progress = display.Progresses();
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_GE(progress[i], 0);
        EXPECT_LE(progress[i], 100);
        if (i > 0) {
            EXPECT_GE(progress[i], progress[i - 1]) << "progress went back at step " << i;
        }
    }
    ExpectNothingLeftBehind();
}

const Strings kChanged = {"Hex file error !\n\rThe file changed during the download !",
                          "Writing error !"};

INSTANTIATE_TEST_SUITE_P(
    Changes, ReplacedBetweenPasses,
    ::testing::Values(ChangeCase{.name = "Grew",
                                 .checked = HexWithRecords(2),
                                 .later = HexWithRecords(12),
                                 .outcome = engine::RunOutcome::Failed,
                                 .packets = 0,
                                 .boxes = kChanged},
                      ChangeCase{.name = "Shrank",
                                 .checked = HexWithRecords(12),
                                 .later = HexWithRecords(2),
                                 .outcome = engine::RunOutcome::Failed,
                                 .packets = 0,
                                 .boxes = kChanged},
                      ChangeCase{.name = "BecameEmpty",
                                 .checked = HexWithRecords(12),
                                 .later = "",
                                 .outcome = engine::RunOutcome::Failed,
                                 .packets = 0,
                                 .boxes = kChanged},
                      ChangeCase{.name = "BecameJunk",
                                 .checked = HexWithRecords(3),
                                 .later = std::string("\x7f"
                                                      "ELF\x02\x01\x01\0\0\0\r\n",
                                                      12),
                                 .outcome = engine::RunOutcome::Failed,
                                 .packets = 0,
                                 .boxes = kChanged},
                      // The text ends at the Ctrl-Z in the first 64 KiB chunk; one byte
                      // changed two chunks later, the size the same, is a change all the same.
                      ChangeCase{
                          .name = "ChangedPastAnEarlyCtrlZ",
                          .checked = HexWithRecords(2) + "\x1A" + std::string(200000, 'A'),
                          .later = HexWithRecords(2) + "\x1A" + std::string(199999, 'A') + "B",
                          .outcome = engine::RunOutcome::Failed,
                          .packets = 0,
                          .boxes = kChanged},
                      // An empty file is refused before the search, so it never changes.
                      ChangeCase{.name = "WasEmpty",
                                 .checked = "",
                                 .later = HexWithRecords(5),
                                 .outcome = engine::RunOutcome::FileRefused,
                                 .packets = 0,
                                 .boxes = {"Hex file error !\n\rThe file holds no line !"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A FIFO put at the file's path after the check, with a program waiting to
// write into it: the counting pass must not open it even for a moment (that
// alone would let the writer go ahead), and the run ends as for any change.
TEST_F(RunFixture, FifoPutAtThePathBetweenPassesIsNeverOpened) {
    const std::string path = dir.File("swapped.hex");
    const std::string fifo = dir.File("swapped.fifo");
    WriteFile(path, HexWithRecords(3));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> writerWentAhead{false};
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // waits for a reader
        writerWentAhead = true;
        if (fd >= 0)
            ::close(fd);
    });
    bool swapped = false;
    display.onPump = [&](int) {
        if (!swapped && !display.Infos().empty() &&
            display.Infos().back() == "Searching for bootloader.") {
            swapped = true;
            ASSERT_EQ(::rename(fifo.c_str(), path.c_str()), 0);
        }
    };
    Download(path);
    std::this_thread::sleep_for(100ms);  // a writer let go would be done by now
    EXPECT_FALSE(writerWentAhead) << "the FIFO was opened";
    // Let the writer go: a reader of our own, which never waits.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0)
        ::close(reader);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(outcome, engine::RunOutcome::Failed);
    EXPECT_TRUE(target.WritePackets().empty());
    EXPECT_EQ(target.EndCount(), 0u);
    EXPECT_EQ(display.Boxes(), kChanged);
}

// Checked, then gone before it is counted: the error escapes the run for
// the error box, after the run's own clean-up.
class RemovedBetweenPasses : public RunFixture {};

TEST_F(RemovedBetweenPasses, RunReportsTheMissingFileAfterItsCleanUp) {
    const std::string path = dir.File("vanishing.hex");
    WriteFile(path, HexWithRecords(4));
    display.onPump = [&](int) {
        if (!display.Infos().empty() && display.Infos().back() == "Searching for bootloader.")
            std::filesystem::remove(path);
    };
    try {
        Download(path);
        ADD_FAILURE() << "the run did not report the missing file";
    } catch (const engine::RunError& error) {
        EXPECT_STREQ(error.what(), "File not found");
    }
    EXPECT_TRUE(target.WritePackets().empty());
    ExpectNothingLeftBehind();
}

// A display that keeps nothing, so that the child below measures the
// engine's memory and not a test's record of it.
class QuietDisplay : public engine::Operator {
public:
    void ShowBox(const std::string&) override { ++boxes; }
    void Info(const std::string& text) override { last = text; }
    void Progress(int) override {}
    void Beep() override {}
    void Pump() override {}
    void Wait(std::chrono::milliseconds) override {}
    bool CancelRequested() const override { return false; }
    void ForgetCancel() override {}
    bool EepromOn() override { return false; }
    int boxes = 0;
    std::string last;
};

constexpr std::size_t kBigFileBytes = 100u << 20;
constexpr std::size_t kLongLine = 256u << 10;
constexpr std::size_t kLongestLine = 4u << 20;

// About 100 MB: data records of 256 KB each (16 data bytes, then blanks the
// reader must carry past), and one 4 MB record of another type in the
// middle. Written line by line, so the test itself stays small.
unsigned WriteBigHexFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string line;
    unsigned records = 0;
    for (std::size_t written = 0, lines = 0; written < kBigFileBytes; ++lines) {
        if (lines == 200) {
            line.assign(":020000040000FA");  // a harmless zero address, 4 MB long
            line.resize(kLongestLine, '\t');
        } else {
            line = DataRecord(records++ % 512);
            line.resize(line.size() - 2);  // its CR LF
            line.resize(kLongLine, ' ');
        }
        line += "\r\n";
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
        written += line.size();
    }
    out << ":00000001FF\r\n";
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return records;
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value)
            return value;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// The whole download of the 100 MB file (two passes, every record sent) in
// a child process, whose peak resident memory may exceed what it inherited
// by the longest line and the reader's buffers, not by anything like the
// file's size.
TEST(BigHexFile, DownloadsInBoundedMemory) {
    TempDir dir;
    const std::string path = dir.File("big.hex");
    const unsigned records = WriteBigHexFile(path);
    ASSERT_GE(std::filesystem::file_size(path), kBigFileBytes);

    const long before = ResidentKilobytes();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The peak starts from what was inherited, not from the parent's own peak.
        std::ofstream("/proc/self/clear_refs") << "5";
        int status = 1;
        try {
            sim::VirtualTarget target;
            QuietDisplay display;
            engine::Download download;
            const engine::RunOutcome outcome =
                download.Run(engine::DownloadJob{target.DevicePath(), 56000, path, {}}, display)
                    .outcome;
            const bool ok = outcome == engine::RunOutcome::Success && display.boxes == 0 &&
                            target.WritePackets().size() == records;
            status = ok ? 0 : 2;
        } catch (...) {
            status = 3;
        }
        std::_Exit(status);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: wrong ending, 3: exception";

    const long grownKb = usage.ru_maxrss - before;
    const long fileKb = static_cast<long>(kBigFileBytes >> 10);
    RecordProperty("peak_growth_kb", std::to_string(grownKb));
    // The longest line is 4 MB; twice that plus room for the allocator.
    EXPECT_LT(grownKb, 16 * 1024) << "peak " << usage.ru_maxrss << " kB, inherited " << before
                                  << " kB";
    EXPECT_LT(grownKb, fileKb / 4);
}

// Runs `program` with `args`, output thrown away, and samples its peak
// resident memory from /proc until it ends. (What wait4 reports would not
// do: it counts from the memory the child shared with this process at the
// fork, and this process, under a sanitizer, is large.)
struct Measured {
    int status = -1;
    long peakKb = 0;
};
Measured PeakOfCommand(const std::string& program, const std::vector<std::string>& args) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // A sanitized build holds freed memory back (256 MB by default) to
        // catch late uses; here that would be measured as the program's own.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(asan ? asan : "") + ":quarantine_size_mb=4";
        ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        std::_Exit(127);
    }
    Measured measured;
    const std::string name = std::filesystem::path(program).filename().string().substr(0, 15);
    const std::string statusPath = "/proc/" + std::to_string(child) + "/status";
    for (int status = 0;;) {
        const pid_t r = ::waitpid(child, &status, WNOHANG);
        if (r == child) {
            measured.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return measured;
        }
        if (r < 0)
            return measured;
        std::ifstream in(statusPath);
        std::string key, value;
        bool named = false;
        while (in >> key) {
            if (key == "Name:" && in >> value)
                named = value == name;
            long kb = 0;
            if (key == "VmHWM:" && in >> kb && named)
                measured.peakKb = std::max(measured.peakKb, kb);
            in.ignore(1 << 10, '\n');
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr long kDryRunPeakKb = 64 * 1024;  // the sanitizer's shadow and quarantine
#else
constexpr long kDryRunPeakKb = 16 * 1024;
#endif

// The command line's dry run reads the same file by the same rule; it too
// must stream it.
TEST(BigHexFile, DryRunInBoundedMemory) {
    const std::string cli = TERVOLT_BINARY_DIR "/cli/tervolt-cli";
    ASSERT_TRUE(std::filesystem::exists(cli)) << cli;
    TempDir dir;
    const std::string path = dir.File("big.hex");
    WriteBigHexFile(path);

    const Measured run = PeakOfCommand(cli, {"--dry-run", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.peakKb, 0) << "never saw it run";
    // The longest line is 4 MB, the file 100 MB.
    EXPECT_LT(run.peakKb, kDryRunPeakKb) << "peak " << run.peakKb << " kB for a 100 MB file";
}

// A file with a warning on every line (each record's own checksum wrong, so
// the first one refuses the file and the rest are only checked): the
// warnings, listed after the summary, must not pile up in memory.
TEST(BigHexFile, DryRunWarningsOnEveryLineInBoundedMemory) {
    const std::string cli = TERVOLT_BINARY_DIR "/cli/tervolt-cli";
    TempDir dir;
    const std::string path = dir.File("warnings.hex");
    {
        std::ofstream out(path, std::ios::binary);
        const std::string line =
            ":10000000000000000000000000000000000000000000\r\n";  // sum should be F0
        for (std::size_t written = 0; written < (30u << 20); written += line.size()) out << line;
        out << ":00000001FF\r\n";
    }
    const Measured run = PeakOfCommand(cli, {"--dry-run", path});
    EXPECT_EQ(run.status, 2);
    EXPECT_GT(run.peakKb, 0) << "never saw it run";
    EXPECT_LT(run.peakKb, kDryRunPeakKb) << "peak " << run.peakKb << " kB for 700000 warnings";
}

// One line of 100 MB, a valid record followed by blanks, and then the end
// record without a line end: only the line's head is kept, so the check,
// the counting pass, the writing pass and the dry run all stay in a small,
// fixed amount of memory.
TEST(BigHexFile, HundredMegabyteLineWithoutLineEndInBoundedMemory) {
    const std::string cli = TERVOLT_BINARY_DIR "/cli/tervolt-cli";
    TempDir dir;
    const std::string path = dir.File("one-line.hex");
    {
        std::ofstream out(path, std::ios::binary);
        out << ":0400000001020304F2";
        const std::string tail(1u << 20, ' ');
        for (int mb = 0; mb < 100; ++mb) out << tail;
        out << "\r\n:00000001FF";
    }
    sim::VirtualTarget target;
    const Measured download = PeakOfCommand(cli, {"--port", target.DevicePath(), path});
    EXPECT_EQ(download.status, 0);
    EXPECT_EQ(target.WritePackets().size(), 1u);
    EXPECT_EQ(target.EndCount(), 1u);
    EXPECT_GT(download.peakKb, 0) << "never saw it run";
    EXPECT_LT(download.peakKb, kDryRunPeakKb) << "peak " << download.peakKb << " kB";

    const Measured dry = PeakOfCommand(cli, {"--dry-run", path});
    EXPECT_EQ(dry.status, 0);
    EXPECT_LT(dry.peakKb, kDryRunPeakKb) << "peak " << dry.peakKb << " kB";
}

}  // namespace
}  // namespace tervolt::faults
