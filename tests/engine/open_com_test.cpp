// SPDX-License-Identifier: GPL-2.0-or-later
// OpenCom: its steps in order with their messages, the refusals of a real
// open, and the modem lines after it; and the port names of the map.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/port_setup.h"
#include "settings/port_map.h"
#include "tests/engine/pty_pair.h"
#include "tests/support/recording_display.h"
#include "tests/support/recording_port.h"
#include "tests/support/unprivileged.h"

namespace tervolt {
namespace {

// Drives OpenCom against a scripted port and against pseudo-terminals. The scripted port logs its
// steps and fails where told, so order and early stops are compared as lists of strings. On a
// pseudo-terminal, a second open of the same device shows whether the lock or the exclusive mode
// is in force and whether a close gives the line back. An OpenCom that fails after the open leaves
// the port open, so the caller has to close it. The port map is checked on its own, without
// opening anything.
TEST(PortMap, ResolvesExactlyTheSixNames) {
    settings::PortMap map;
    // Nothing is mapped until told: no name falls back to a device of its own.
    for (int n = 1; n <= settings::PortMap::kPortCount; ++n)
        EXPECT_EQ(map.Resolve("COM" + std::to_string(n)), std::nullopt);
    for (int n = 1; n <= settings::PortMap::kPortCount; ++n)
        map.Set(n, "/dev/pts/" + std::to_string(n));
    // All the ports are mapped by now, so an empty answer comes from the name itself. Case and
    // blanks count, and "COM10" must not be read as COM1 with a tail.
    for (const char* name : {"", "COM", "COM0", "COM7", "COM10", "com1", " COM1", "COM1 ", "LPT1"})
        EXPECT_EQ(map.Resolve(name), std::nullopt) << '"' << name << '"';
    // Setting a mapped port again replaces its device. The numbers 0 and 7 lie just outside the
    // range and must be dropped without disturbing a neighbour.
    map.Set(3, "/dev/pts/9");
    map.Set(0, "/nowhere");
    map.Set(7, "/nowhere");
    EXPECT_EQ(map.Resolve("COM3"), "/dev/pts/9");
    EXPECT_EQ(map.Resolve("COM2"), "/dev/pts/2");
    EXPECT_EQ(map.Mapped(0), std::nullopt);
    EXPECT_EQ(map.Mapped(7), std::nullopt);
}

// A port that logs each call and fails at one chosen step.
class ScriptedPort : public serial::SerialPort {
public:
    // The log is held by reference, so the vector must outlive the port. An empty failAt equals no
    // step name, and then every step succeeds.
    ScriptedPort(std::vector<std::string>& log, std::string failAt)
        : log_(log), failAt_(std::move(failAt)) {}
    bool Open(const std::string& device) override {
        // The assignment is meant: open_ turns true only when the step succeeded, and its value is
        // the result.
        return Step("open " + device, "open") && (open_ = true);
    }
    bool IsOpen() const override { return open_; }
    void Close() override {
        // Logging a close only while open lets a test count real closes: a second Close leaves no
        // entry.
        if (open_)
            log_.push_back("close");
        open_ = false;
    }
    bool ReadParameters() override { return Step("read parameters", "read"); }
    bool WriteParameters(std::uint32_t baud) override {
        return Step("write parameters " + std::to_string(baud), "write");
    }
    bool SetTimeouts(const serial::CommTimeouts& t) override {
        // Any set other than the exchange timeouts gets a different entry, so a wrong choice shows
        // up when the logs are compared.
        return Step(t == serial::kExchangeTimeouts ? "exchange timeouts" : "other timeouts",
                    "timeouts");
    }
    bool GetTimeouts(serial::CommTimeouts&) const override { return false; }
    bool Purge() override { return Step("purge", "purge"); }
    // The line setters return nothing, so they can be logged but not made to fail.
    void SetDtr(bool on) override { log_.push_back(on ? "dtr on" : "dtr off"); }
    void SetRts(bool on) override { log_.push_back(on ? "rts on" : "rts off"); }
    std::size_t Write(const std::uint8_t*, std::size_t) override { return 0; }
    std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
    bool Vanished() const override { return false; }
    int LastError() const override { return 0; }

private:
    bool Step(const std::string& entry, const std::string& name) {
        // The entry is written before the outcome is decided, so the failing step is in the log
        // too.
        log_.push_back(entry);
        return name != failAt_;
    }
    std::vector<std::string>& log_;
    std::string failAt_;
    bool open_ = false;
};

// One run of OpenCom: the step that fails, the box expected for it, and how many entries of the
// full list the log then holds, the failing step included.
struct StepCase {
    std::string failAt;
    std::string box;  // empty: OpenCom succeeds
    std::ptrdiff_t stepsRun;
};

// GoogleTest finds this by its name and prints the step for a failed case instead of the raw bytes
// of the struct.
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << (c.failAt.empty() ? "none" : c.failAt);
}

class OpenComSteps : public testing::TestWithParam<StepCase> {};

TEST_P(OpenComSteps, StopAtTheFirstFailureWithItsOwnMessage) {
    // The entries carry the device and the speed, so the arguments passed on are checked along
    // with the order.
    const std::vector<std::string> all = {
        "open /dev/line", "read parameters", "write parameters 19200",
        "dtr off",        "rts off",         "exchange timeouts",
        "purge"};
    std::vector<std::string> log;
    test::RecordingDisplay display;
    ScriptedPort port(log, GetParam().failAt);
    const bool ok = OpenCom(port, display, "/dev/line", 19200);
    EXPECT_EQ(ok, GetParam().box.empty());
    // The log must be exactly a prefix of the full list. With "timeouts" failing, stepsRun is 6:
    // the last entry is "exchange timeouts" and "purge" was never called. This is compared before
    // the closes below add their own entry.
    EXPECT_EQ(log, std::vector<std::string>(all.begin(), all.begin() + GetParam().stepsRun));
    if (GetParam().box.empty())
        EXPECT_TRUE(display.Boxes().empty());
    else
        EXPECT_EQ(display.Boxes(), std::vector<std::string>{GetParam().box});
    // A port opened in the first step stays held until it is closed, once.
    EXPECT_EQ(port.IsOpen(), GetParam().failAt != "open");
    port.Close();
    port.Close();
    EXPECT_EQ(std::count(log.begin(), log.end(), "close"), GetParam().failAt == "open" ? 0 : 1);
}

// The count jumps from 3 to 6 because the two line steps between cannot fail. Success and a failed
// purge both give 7, as the purge is the last step; the box tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Steps, OpenComSteps,
    testing::Values(
        StepCase{.failAt = "", .box = "", .stepsRun = 7},
        StepCase{.failAt = "open", .box = "Open port error !", .stepsRun = 1},
        StepCase{.failAt = "read", .box = "Read port parameters error !", .stepsRun = 2},
        StepCase{.failAt = "write", .box = "Write port parameters error !", .stepsRun = 3},
        StepCase{.failAt = "timeouts", .box = "Set communication timeout error !", .stepsRun = 6},
        StepCase{.failAt = "purge", .box = "Clear buffers error !", .stepsRun = 7}));

TEST(OpenComSpeed, NoSpeedCannotBeSet) {
    // A job made by hand with no baud rate: refused where the speed is set.
    std::vector<std::string> log;
    test::RecordingDisplay display;
    ScriptedPort port(log, "");
    // The scripted port would accept any speed, and the log ends before "write parameters", so the
    // refusal of 0 comes from OpenCom itself, with the box of a failed write.
    EXPECT_FALSE(OpenCom(port, display, "/dev/line", 0));
    EXPECT_EQ(log, (std::vector<std::string>{"open /dev/line", "read parameters"}));
    EXPECT_EQ(display.Boxes(), std::vector<std::string>{"Write port parameters error !"});
}

// Refusals of a real open: the box once, false, no port held, nothing sent.
class OpenComRefusal : public testing::Test {
protected:
    // Display and port are new in each call, so a test may call this several times and still
    // expect one box each time.
    void ExpectRefused(const std::string& device) {
        test::RecordingDisplay display;
        const auto port = serial::MakePosixSerialPort();
        EXPECT_FALSE(OpenCom(*port, display, device, 19200));
        EXPECT_EQ(display.Boxes(), std::vector<std::string>{"Open port error !"});
        EXPECT_FALSE(port->IsOpen());
        port->Close();
    }
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tervolt-open-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(OpenComRefusal, MissingDevice) {
    ExpectRefused((dir / "ttyMissing").string());
}

TEST_F(OpenComRefusal, NotATerminal) {
    const auto file = dir / "regular";
    std::ofstream(file) << "not a line\n";
    // A regular file and /dev/null can both be opened for reading and writing, so refusing them
    // takes more than a failed open.
    ExpectRefused(file.string());
    ExpectRefused(dir.string());  // a directory
    ExpectRefused("/dev/null");
    // The file is untouched.
    std::ifstream in(file);
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "not a line");
}

TEST_F(OpenComRefusal, HeldByAnotherProgram) {
    test::PtyPair pty;
    base::UniqueFd other(::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(other);
    // An flock lock belongs to the open file description, not to the process, so a second open
    // conflicts with it even within this one test.
    ASSERT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
    ExpectRefused(pty.slavePath);
    EXPECT_EQ(pty.PendingAtMaster(), 0);
}

TEST_F(OpenComRefusal, HeldByAnotherDownload) {
    test::PtyPair pty;
    test::RecordingDisplay display;
    const auto first = serial::MakePosixSerialPort();
    ASSERT_TRUE(OpenCom(*first, display, pty.slavePath, 9600));
    ExpectRefused(pty.slavePath);
    first->Close();
    // Released by the close: it can be had again.
    test::RecordingDisplay again;
    const auto second = serial::MakePosixSerialPort();
    EXPECT_TRUE(OpenCom(*second, again, pty.slavePath, 9600));
    EXPECT_TRUE(again.Boxes().empty());
}

// errno of an open of `path` by an ordinary user (this process, or a child
// made nobody when it runs as root), 0 when the open succeeds.
int OrdinaryUsersOpenError(const std::string& path) {
    // Runs either in this process or in the child, and hands back errno as a plain number that
    // fits an exit status.
    auto openError = [&path] {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return errno;
        ::close(fd);
        return 0;
    };
    if (::geteuid() != 0)
        return openError();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const gid_t id = test::kUnprivilegedId;
        // Groups go first and the user id last: once root is given up, the process may no longer
        // change its groups. A failure exits with 255, which no caller expects.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
            ::setresuid(id, id, id) != 0)
            ::_exit(255);
        ::_exit(openError());
    }
    int status = 0;
    // A signal can interrupt the wait, which is then simply taken up again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The advisory lock keeps out programs that take it too; the exclusive
// mode keeps out every other ordinary user's program, locking or not, for
// as long as the download has the port. (Root passes it, hence the child.)
TEST(OpenComExclusive, NoOtherOpenWhileADownloadHasThePort) {
    test::PtyPair pty;
    // Without this the child, as another user, could be refused for lack of permission, and the
    // EBUSY below would prove nothing.
    ASSERT_EQ(::chmod(pty.slavePath.c_str(), 0666), 0);
    EXPECT_EQ(OrdinaryUsersOpenError(pty.slavePath), 0) << "the open itself must work";
    test::RecordingDisplay display;
    const auto port = serial::MakePosixSerialPort();
    ASSERT_TRUE(OpenCom(*port, display, pty.slavePath, 9600));
    EXPECT_EQ(OrdinaryUsersOpenError(pty.slavePath), EBUSY);
    port->Close();
}

TEST(OpenComLaterFailure, KeepsThePortHeldUntilClosed) {
    test::PtyPair pty;
    test::RecordingDisplay display;
    const auto owned = serial::MakePosixSerialPort();
    serial::SerialPort& port = *owned;
    // Speed 0 fails after the open has succeeded, which is the state wanted here.
    EXPECT_FALSE(OpenCom(port, display, pty.slavePath, 0));
    EXPECT_EQ(display.Boxes(), std::vector<std::string>{"Write port parameters error !"});
    EXPECT_TRUE(port.IsOpen());
    // One descriptor serves both lock attempts, so the close between them is the only thing that
    // can change the outcome.
    base::UniqueFd other(::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(other);
    EXPECT_NE(::flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "the port is not held";
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0) << "the close did not release the port";
}

TEST(OpenComLines, DtrAndRtsAreOffRightAfterOpen) {
    test::PtyPair pty;
    std::vector<test::LineChange> lines;
    test::RecordingDisplay display;
    test::RecordingPort port(lines);
    ASSERT_TRUE(OpenCom(port, display, pty.slavePath, 19200));
    bool dtrOff = false, rtsOff = false;
    // Later changes overwrite earlier ones, so on followed by off counts as off. A line never set
    // stays false and fails the test.
    for (const auto& change : lines) {
        if (change.line == test::LineChange::Line::Dtr)
            dtrOff = !change.on;
        if (change.line == test::LineChange::Line::Rts)
            rtsOff = !change.on;
    }
    EXPECT_TRUE(dtrOff);
    EXPECT_TRUE(rtsOff);
}

}  // namespace
}  // namespace tervolt
