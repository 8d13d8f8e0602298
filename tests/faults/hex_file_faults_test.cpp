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

// Plays a HEX file that is another file each time it is opened: a FIFO fed
// one text per opening, each text ended by the writer's close. The next text
// is offered only once the reader of the previous one has closed it (seen
// through inotify), so each pass sees exactly its own text. With
// `removeAfter`, the path is gone before the reader of the last text sees
// its end.
class ChangingFile {
public:
    ChangingFile(std::string path, Strings texts, bool removeAfter)
        : path_(std::move(path)), texts_(std::move(texts)), removeAfter_(removeAfter) {
        if (::mkfifo(path_.c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo");
        watch_.Reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (!watch_ || ::inotify_add_watch(watch_.Get(), path_.c_str(), IN_CLOSE_NOWRITE) < 0)
            throw std::runtime_error("inotify");
        feeder_ = std::thread([this] { Feed(); });
    }
    ~ChangingFile() { Finish(); }
    // Stops offering texts; how many were taken.
    int Finish() {
        stop_ = true;
        if (feeder_.joinable())
            feeder_.join();
        return served_;
    }

private:
    void Feed() {
        for (std::size_t i = 0; i < texts_.size() && !stop_; ++i) {
            // Open succeeds once a reader is waiting in its own open.
            int fd = -1;
            while (!stop_ && (fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0)
                std::this_thread::sleep_for(1ms);
            if (fd < 0)
                return;
            ::fcntl(fd, F_SETFL, 0);
            const std::string& text = texts_[i];
            for (std::size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<std::size_t>(n);
            }
            const bool last = i + 1 == texts_.size();
            if (removeAfter_ && last)
                ::unlink(path_.c_str());
            ::close(fd);
            ++served_;
            if (!last)
                WaitForReaderClose();
        }
    }

    void WaitForReaderClose() {
        alignas(inotify_event) char events[4096];
        while (!stop_) {
            pollfd p{watch_.Get(), POLLIN, 0};
            if (::poll(&p, 1, 10) > 0 && ::read(watch_.Get(), events, sizeof events) > 0)
                return;
        }
    }

    std::string path_;
    Strings texts_;
    bool removeAfter_;
    UniqueFd watch_;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread feeder_;
};

struct ChangeCase {
    const char* name;
    std::string counted;  // what the first pass reads
    std::string written;  // what the second pass reads
    RunOutcome outcome;
    unsigned packets;
    Strings boxes;
};
// Named, not dumped as bytes, in test listings.
void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplacedBetweenPasses : public RunFixture,
                              public ::testing::WithParamInterface<ChangeCase> {};

// The file is counted, then read again as something else. The run handles
// what it reads the second time, and its progress stays within 0..100 and
// never goes back, whatever the count said (even a count of 0).
TEST_P(ReplacedBetweenPasses, RunHandlesWhatItReadsSecond) {
    const ChangeCase& c = GetParam();
    const std::string path = dir.File("changing.hex");
    {
        ChangingFile file(path, {c.counted, c.written}, false);
        Download(path);
        EXPECT_EQ(file.Finish(), 2);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(target.WritePackets().size(), c.packets);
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

INSTANTIATE_TEST_SUITE_P(
    Changes, ReplacedBetweenPasses,
    ::testing::Values(
        ChangeCase{"Grew", HexWithRecords(2), HexWithRecords(12), RunOutcome::Success, 12, {}},
        ChangeCase{"WasEmpty", "", HexWithRecords(5), RunOutcome::Success, 5, {}},
        ChangeCase{"WasEmptyNoEndRecord", "", HexWithRecords(5, false), RunOutcome::Success, 5, {}},
        ChangeCase{"Shrank", HexWithRecords(12), HexWithRecords(2), RunOutcome::Success, 2, {}},
        ChangeCase{"BecameEmpty", HexWithRecords(12), "", RunOutcome::Success, 0, {}},
        ChangeCase{"BecameJunk",
                   HexWithRecords(3),
                   std::string("\x7f"
                               "ELF\x02\x01\x01\0\0\0\r\n",
                               12),
                   RunOutcome::Failed,
                   0,
                   {"Hex file error !\n\rLine number 1 does not begin with the colon !",
                    "Writing error !"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Counted, then gone before the second pass: the error escapes the run for
// the error box, after the run's own clean-up.
class RemovedBetweenPasses : public RunFixture {};

TEST_F(RemovedBetweenPasses, RunReportsTheMissingFileAfterItsCleanUp) {
    const std::string path = dir.File("vanishing.hex");
    {
        ChangingFile file(path, {HexWithRecords(4)}, true);
        try {
            Download(path);
            ADD_FAILURE() << "the run did not report the missing file";
        } catch (const RunError& error) {
            EXPECT_STREQ(error.what(), "File not found");
        }
    }
    EXPECT_EQ(outcome, RunOutcome::Error);
    EXPECT_TRUE(target.WritePackets().empty());
    ExpectNothingLeftBehind();
}

// A display that keeps nothing, so that the child below measures the
// engine's memory and not a test's record of it.
class QuietDisplay : public Operator {
public:
    void MessageBox(const std::string&) override { ++boxes; }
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

// About 100 MB: data records of 256 KB each (16 data bytes, then a tail the
// reader must carry but the packet ignores), and one 4 MB record of another
// type in the middle. Written line by line, so the test itself stays small.
unsigned WriteBigHexFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string line;
    unsigned records = 0;
    for (std::size_t written = 0, lines = 0; written < kBigFileBytes; ++lines) {
        if (lines == 200) {
            line.assign(":02000004");
            line.resize(kLongestLine, 'F');
        } else {
            line = DataRecord(records++ % 512);
            line.resize(line.size() - 2);  // its CR LF
            line.resize(kLongLine, 'A');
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
            VirtualTarget target;
            QuietDisplay display;
            Download download;
            const RunOutcome outcome =
                download.Run(DownloadJob{target.DevicePath(), 56000, path, {}}, display);
            const bool ok = outcome == RunOutcome::Success && display.boxes == 0 &&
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

// A file with a warning on every line (each record's own checksum wrong):
// the warnings, listed after the summary, must not pile up in memory.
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
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(run.peakKb, 0) << "never saw it run";
    EXPECT_LT(run.peakKb, kDryRunPeakKb) << "peak " << run.peakKb << " kB for 700000 warnings";
}

}  // namespace
}  // namespace tervolt::faults
