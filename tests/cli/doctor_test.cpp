// SPDX-License-Identifier: GPL-2.0-or-later
// --doctor: findings and fixes from a table of facts; the facts read from a
// machine laid out below a test root; and the process holding a port found
// through the real /proc, in the doctor and in a busy port's open failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/doctor/doctor.h"
#include "cli/doctor/facts.h"
#include "cli/system/system.h"
#include "tests/cli/child_process.h"
#include "tools/virtual_target.h"

namespace tervolt {
namespace {

namespace fs = std::filesystem;
using cli::AdapterFacts;
using cli::DoctorFacts;
using cli::Finding;
using test::TempDir;

ports::SerialPortInfo Ftdi(std::string node, int latency, bool ignored) {
    ports::SerialPortInfo port;
    port.kind = ports::PortKind::UsbSerial;
    port.node = std::move(node);
    port.driver = "ftdi_sio";
    port.latencyMs = latency;
    port.modemManagerIgnores = ignored;
    return port;
}

// Leaves latencyMs at its default, which stands for an adapter without a latency timer.
ports::SerialPortInfo Acm(std::string node, bool ignored) {
    ports::SerialPortInfo port;
    port.kind = ports::PortKind::Acm;
    port.node = std::move(node);
    port.driver = "cdc_acm";
    port.modemManagerIgnores = ignored;
    return port;
}

// A machine with nothing to fix: the user in dialout, which may use the
// adapters; both marked for ModemManager, the FTDI at 1 ms, the rule there.
DoctorFacts Clean() {
    // The cases below spoil the adapters by index: 0 is the FTDI, 1 the ACM one. The holders are
    // empty and brlttyInstalled keeps its default, so neither gives a finding.
    DoctorFacts facts;
    facts.user = "alice";
    facts.loginGroups = {"alice", "dialout"};
    facts.listedGroups = {"alice", "dialout"};
    facts.modemManagerRuns = true;
    facts.rulesInstalled = true;
    facts.adapters = {{Ftdi("/tmp/ttyPIC0", 1, true), "dialout", true, true, {}},
                      {Acm("/tmp/ttyPIC1", true), "dialout", true, true, {}}};
    return facts;
}

// One line for each finding, so an empty string means no findings, and a failed check prints what
// was found instead.
std::string Text(const std::vector<Finding>& findings) {
    std::string text;
    for (const auto& f : findings) text += f.what + " | " + f.fix + "\n";
    return text;
}

TEST(DoctorFindings, EachFactGivesItsFindingAndFix) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture; each changes only the
        // facts it is handed.
        void (*spoil)(DoctorFacts&);
        std::string what, fix;  // of the one finding expected
    } cases[] = {
        {.name = "not in the owning group",
         .spoil =
             [](DoctorFacts& f) {
                 // Gone from both lists: neither this login nor the group file has the user in
                 // dialout, so the advice is to join the group.
                 f.loginGroups = f.listedGroups = {"alice"};
                 f.adapters[0].userMayUse = false;
             },
         .what = "'alice' is not in the group 'dialout' that owns /tmp/ttyPIC0",
         .fix = "sudo usermod -aG dialout $USER, then log in again"},
        {.name = "joined, but this login is older",
         .spoil =
             [](DoctorFacts& f) {
                 // Only the login's groups lose dialout, while listedGroups still has it. That
                 // difference is what tells an old login from a user who never joined.
                 f.loginGroups = {"alice"};
                 f.adapters[0].userMayUse = false;
             },
         .what = "you are in the group 'dialout' that owns /tmp/ttyPIC0, but this login started "
                 "before you joined it",
         .fix = "log out and in again"},
        {.name = "in the group, refused by an access list",
         .spoil = [](DoctorFacts& f) { f.adapters[0].userMayUse = false; },
         .what = "/tmp/ttyPIC0 refuses you although you are in its group 'dialout'",
         .fix = "look for an access list on it: getfacl /tmp/ttyPIC0"},
        {.name = "a node only root's group may use",
         .spoil =
             [](DoctorFacts& f) {
                 // The group itself may still use the node here, but it is root's, and joining
                 // root is not offered as a fix.
                 f.adapters[1].group = "root";
                 f.adapters[1].userMayUse = false;
             },
         .what = "/tmp/ttyPIC1 is open to no group you could join",
         .fix = "GROUP=\"dialout\", MODE=\"0660\""},
        {.name = "a group that may not write",
         .spoil =
             [](DoctorFacts& f) {
                 // The group stays dialout, so the name alone does not decide: membership would
                 // not help when the group has no access to the node.
                 f.adapters[1].groupMayUse = false;
                 f.adapters[1].userMayUse = false;
             },
         .what = "/tmp/ttyPIC1 is open to no group you could join",
         .fix = "udev rule"},
        {.name = "held by two programs",
         .spoil =
             [](DoctorFacts& f) {
                 // Two holders show both the "and" between the names and that one kill command
                 // takes every pid, in the order given.
                 f.adapters[0].holders = {{1234, "picocom"}, {99, "minicom"}};
             },
         .what = "/tmp/ttyPIC0 is held by picocom (pid 1234) and minicom (pid 99)",
         .fix = "kill 1234 99"},
        {.name = "brltty",
         .spoil = [](DoctorFacts& f) { f.brlttyInstalled = true; },
         .what = "brltty is installed",
         .fix = "sudo apt remove brltty"},
        {.name = "ModemManager probes the unmarked adapter only",
         .spoil = [](DoctorFacts& f) { f.adapters[1].port.modemManagerIgnores = false; },
         .what = "ModemManager runs and is not told to ignore /tmp/ttyPIC1: it probes",
         .fix = "ID_MM_DEVICE_IGNORE"},
        {.name = "FTDI latency",
         .spoil = [](DoctorFacts& f) { f.adapters[0].port.latencyMs = 16; },
         .what = "the latency timer of /tmp/ttyPIC0 is 16 ms",
         .fix = "echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyPIC0/latency_timer"},
        {.name = "no udev rule",
         .spoil = [](DoctorFacts& f) { f.rulesInstalled = false; },
         .what = "the udev rule of the package is not installed "
                 "(/usr/lib/udev/rules.d/60-tervolt.rules)",
         .fix = "copy the rule from the README to /etc/udev/rules.d/60-tervolt.rules"},
    };
    // The starting point must give nothing, or the single finding expected of each case could come
    // from Clean() rather than from the fact it spoils.
    EXPECT_EQ(Text(cli::Diagnose(Clean())), "");
    for (const auto& c : cases) {
        DoctorFacts facts = Clean();
        c.spoil(facts);
        const auto findings = cli::Diagnose(facts);
        // Exactly one finding: a spoiled fact must not set off a second one as well. It is an
        // ASSERT because the next checks index findings[0].
        ASSERT_EQ(findings.size(), 1u) << c.name << "\n" << Text(findings);
        // Both texts are looked for as parts of the finding, so a case may give just the telling
        // piece, such as "udev rule" for a longer fix.
        EXPECT_NE(findings[0].what.find(c.what), std::string::npos) << c.name << "\n"
                                                                    << findings[0].what;
        EXPECT_NE(findings[0].fix.find(c.fix), std::string::npos) << c.name << "\n"
                                                                  << findings[0].fix;
    }
}

// What the doctor leaves alone: ModemManager not running, a latency timer
// of 1 ms or none at all (not an FTDI), a refused open is not blamed on
// groups when the user may open the port.
TEST(DoctorFindings, HarmlessFactsGiveNone) {
    DoctorFacts facts = Clean();
    facts.modemManagerRuns = false;
    // Neither adapter is marked now, which would count if ModemManager ran; with it stopped there
    // is nothing to probe them.
    facts.adapters[0].port.modemManagerIgnores = false;
    facts.adapters[1].port.modemManagerIgnores = false;
    facts.adapters[1].group = "root";
    facts.adapters[1].groupMayUse = false;  // root's own, but this user may use it
    EXPECT_EQ(Text(cli::Diagnose(facts)), "");

    // The report prints the findings it is handed and does not work them out from the facts. An
    // empty list therefore gives "No problem found." whatever the facts say.
    const std::string report = cli::DoctorReport(facts, {});
    EXPECT_NE(report.find("Adapters:\n  /tmp/ttyPIC0"), std::string::npos) << report;
    EXPECT_NE(report.find("No problem found.\n"), std::string::npos) << report;
    facts.adapters.clear();
    // Compared whole, with a made-up finding, to pin the layout: the adapters, a blank line, then
    // each finding with its fix indented below it.
    EXPECT_EQ(cli::DoctorReport(facts, {{"a", "b"}}),
              "Adapters: none plugged in\n\n- a\n  Fix: b\n");
}

// A machine laid out below a root of the test's own.
struct FakeMachine {
    // Must stay declared before root: members are initialised in the order of declaration, and
    // root is built from dir.Path().
    TempDir dir;
    fs::path root{dir.Path()};

    // The path must be relative. Joining a path that begins with a slash would drop the root, and
    // the file would land in the real system.
    void Write(const std::string& relative, const std::string& text) const {
        fs::create_directories((root / relative).parent_path());
        std::ofstream(root / relative) << text;
    }
    // Imitates the parts of /proc that are read: comm holds the name and a line feed, and fd holds
    // a symbolic link for each open file. The link's target need not exist, so a port can be
    // "held" without any device. With holds empty, the process has an fd directory with nothing in
    // it.
    void Process(int pid, const std::string& comm, const std::string& holds = {}) const {
        Write("proc/" + std::to_string(pid) + "/comm", comm + "\n");
        fs::create_directories(root / ("proc/" + std::to_string(pid) + "/fd"));
        if (!holds.empty())
            fs::create_symlink(holds, root / ("proc/" + std::to_string(pid) + "/fd/3"));
    }
};

// The login has only the group "alice", while the group file of the next test lists the user in
// dialout too; the two sources are kept apart. The primary gid matches the alice line there.
const cli::Identity kAlice{.user = "alice", .primaryGid = 1000, .loginGroups = {"alice"}};

TEST(DoctorFacts, ReadBelowTheRoot) {
    FakeMachine machine;
    machine.Process(1234, "picocom", "/tmp/ttyPIC0");
    machine.Process(77, "ModemManager", "/dev/null");
    machine.Process(88, "bash");
    // The expected listedGroups come from two rules: dialout names alice among its members, and
    // the alice line has an empty member list but carries gid 1000, the user's primary group.
    // plugdev names only bob and is left out. The result follows the order of the file.
    machine.Write("etc/group",
                  "root:x:0:\ndialout:x:20:bob,alice\nplugdev:x:46:bob\nalice:x:1000:\n");
    machine.Write("var/lib/dpkg/status",
                  "Package: brltty\nStatus: install ok installed\nVersion: 6.5\n\n"
                  "Package: bash\nStatus: install ok installed\n");
    // The adapters are handed in, not searched for below the root. What is gathered about them
    // comes from the laid-out tree, such as the holder found through the fd link of process 1234.
    const auto facts = cli::GatherFacts(
        machine.root, kAlice, {Ftdi("/tmp/ttyPIC0", 16, false), Acm("/tmp/ttyPIC1", true)});
    EXPECT_EQ(facts.user, "alice");
    EXPECT_EQ(facts.listedGroups, (std::vector<std::string>{"dialout", "alice"}));
    EXPECT_TRUE(facts.modemManagerRuns);
    EXPECT_TRUE(facts.brlttyInstalled);
    EXPECT_FALSE(facts.rulesInstalled);
    ASSERT_EQ(facts.adapters.size(), 2u);
    ASSERT_EQ(facts.adapters[0].holders.size(), 1u);
    EXPECT_EQ(facts.adapters[0].holders[0].pid, 1234);
    EXPECT_EQ(facts.adapters[0].holders[0].name, "picocom");
    // Process 77 has a file open too, but /dev/null is not this port, so an open descriptor alone
    // does not make a holder.
    EXPECT_TRUE(facts.adapters[1].holders.empty());
}

TEST(DoctorFacts, ACleanMachineHasNone) {
    FakeMachine machine;
    machine.Process(88, "bash", "/dev/pts/0");
    machine.Write("etc/group", "dialout:x:20:alice\n");
    // Removed but its configuration kept: not installed.
    machine.Write("var/lib/dpkg/status", "Package: brltty\nStatus: deinstall ok config-files\n\n");
    // Either place is enough by itself. Each gets a machine of its own, so the first file cannot
    // make the second check pass. These trees hold nothing but the rule, so gathering must also
    // cope with no proc, group file or package list.
    for (const char* rules :
         {"usr/lib/udev/rules.d/60-tervolt.rules", "etc/udev/rules.d/60-tervolt.rules"}) {
        FakeMachine withRule;
        withRule.Write(rules, "# rule\n");
        EXPECT_TRUE(cli::GatherFacts(withRule.root, kAlice, {}).rulesInstalled) << rules;
    }
    machine.Write("usr/lib/udev/rules.d/60-tervolt.rules", "# rule\n");
    const auto facts = cli::GatherFacts(machine.root, kAlice, {});
    EXPECT_FALSE(facts.modemManagerRuns);
    EXPECT_FALSE(facts.brlttyInstalled);
    EXPECT_TRUE(facts.rulesInstalled);

    // Without any package list, the program file itself counts as installed, which covers a brltty
    // that did not come as a package.
    FakeMachine program;
    program.Write("usr/sbin/brltty", "");
    EXPECT_TRUE(cli::GatherFacts(program.root, kAlice, {}).brlttyInstalled);
}

// A process of the test that holds `device` open under the name `name`,
// locked the way terminal programs lock a port.
class Holder {
public:
    // Forks a child that opens and locks the device, and returns only after the child has reported
    // through the `ready` pipe. A test may therefore look for the holder right after construction.
    // The `release_` pipe keeps the child alive until the destructor closes its write end.
    Holder(const std::string& device, const char* name) {
        int ready[2];
        // Close-on-exec, so that no program the test starts keeps them open.
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(release_, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(release_[1]);  // its end of file is the test letting go
            ::prctl(PR_SET_NAME, name);
            // O_NOCTTY keeps a pseudo-terminal from becoming the controlling terminal of the
            // child, which would expose it to that terminal's signals.
            const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
            // '1' needs both the open and the lock. LOCK_NB makes a device locked by someone else
            // give '0' at once instead of leaving the child, and the constructor waiting on it,
            // stuck.
            const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release_[0], &c, 1);  // until the test lets go
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        // Starts as '0', so a child that ends without writing fails the check below as well.
        char ok = '0';
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, '1') << "the holder could not open and lock " << device;
        ::close(ready[0]);
    }
    // The order matters: closing the pipe ends the child's read and lets it exit, and only then
    // can waitpid return. Waiting first would hang. The wait also means that the device is free
    // and no zombie is left once the object is gone.
    ~Holder() {
        ::close(release_[1]);
        ::waitpid(pid_, nullptr, 0);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    int Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
};

TEST(DoctorHolders, FoundThroughTheRealProc) {
    sim::VirtualTarget target;
    // Empty although the target, living in this very process, has the line open: the caller's own
    // hold is not counted.
    EXPECT_TRUE(cli::PortHolders("/", target.DevicePath()).empty());
    const Holder holder(target.DevicePath(), "picocom");
    const auto holders = cli::PortHolders("/", target.DevicePath());
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, holder.Pid());
    // The name is the one the child gave itself through prctl, not that of the test program it was
    // forked from.
    EXPECT_EQ(holders[0].name, "picocom");
    // Through a link, as /dev/serial/by-id/ or a udev SYMLINK names it.
    TempDir dir;
    const std::string link = dir.File("ttyPIC");
    fs::create_symlink(target.DevicePath(), link);
    ASSERT_EQ(cli::PortHolders("/", link).size(), 1u);
    // The text names the port as it was asked for, by the link, even though the holder opened the
    // device behind it.
    EXPECT_EQ(cli::HeldByText(link, cli::PortHolders("/", link)),
              link + " is held by picocom (pid " + std::to_string(holder.Pid()) + ")");
}

TEST(DoctorHolders, BusyOpenNamesTheHolderEndToEnd) {
    sim::VirtualTarget target;
    const std::string device = target.DevicePath();
    const Holder holder(device, "picocom");
    TempDir dir;
    // The built program runs as a separate process, so unlike in the test above, this test's own
    // hold on the line is visible to it. With separateErrors, the short message on stdout and the
    // full reason on stderr can each be checked exactly.
    const auto run = test::RunToEnd(
        {.argv = {test::CliPath(), "--port", device, TERVOLT_SOURCE_DIR "/examples/blink877a.hex"},
         .cwd = dir.Path(),
         .separateErrors = true});
    EXPECT_EQ(run.end.status, 1) << run.output;
    EXPECT_EQ(run.output, "Open port error !\n");
    // The virtual target keeps the line open itself, so this test is among
    // the holders too: one line, today's reason, then every holder.
    const std::string start = "tervolt-cli: " + device +
                              ": Device or resource busy (another program holds the port); " +
                              device + " is held by ";
    // rfind from position 0 can match only at the very start, so this is a prefix check.
    EXPECT_EQ(run.errors.rfind(start, 0), 0u) << run.errors;
    // Searched for anywhere after the start, because the order in which this test and the holder
    // are named is not fixed.
    EXPECT_NE(run.errors.find("picocom (pid " + std::to_string(holder.Pid()) + ")"),
              std::string::npos)
        << run.errors;
    // The first line feed is also the last character, which proves that the error is a single,
    // finished line.
    EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    // The open was refused before anything was sent, so the target has seen no command.
    EXPECT_TRUE(target.Commands().empty());
}

TEST(DoctorHolders, RefusedOpenPointsToTheDoctor) {
    TempDir dir;
    // The error number is passed in directly, so no device that really refuses access is needed,
    // and the test works for root too.
    const std::string reason = cli::OpenFailureReason(EACCES, dir.File("missing"));
    const std::string pointer = "; run 'tervolt-cli --doctor' to check this machine";
    // Keeps the subtraction below from wrapping round: the sizes are unsigned, and a reason
    // shorter than the pointer would give a huge start for substr.
    ASSERT_GT(reason.size(), pointer.size());
    EXPECT_EQ(reason.substr(reason.size() - pointer.size()), pointer) << reason;
    // The doctor is of no help when the path is not a terminal at all, so that reason must not
    // point to it.
    EXPECT_EQ(cli::OpenFailureReason(ENOTTY, dir.File("x")).find("--doctor"), std::string::npos);
}

}  // namespace
}  // namespace tervolt
