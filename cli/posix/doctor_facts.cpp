// SPDX-License-Identifier: GPL-2.0-or-later
// Linux: the doctor's facts from /proc, /etc/group, the dpkg database and
// the udev rules directories, below a root that tests may move.
#include "cli/doctor/facts.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace tervolt::cli {
namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be read gives an empty string, as when a process ends before
// its comm is read.
std::string FirstLine(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The numbered entries of /proc: one per process.
std::vector<fs::path> Processes(const fs::path& root) {
    // A failure to open or advance the listing ends the loop without throwing, and the entries
    // gathered so far are returned.
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(root / "proc", error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

// Compares the text of each descriptor's link with the paths, so a caller must pass the node's own
// name, not just a link to it.
bool HoldsOneOf(const fs::path& process, const std::vector<std::string>& paths) {
    std::error_code error;
    // Another user's descriptors are not ours to read: that process is
    // simply not seen.
    for (fs::directory_iterator it(process / "fd", error), end; !error && it != end;
         it.increment(error)) {
        // Kept apart from the loop's error: a descriptor closed since it was listed is skipped,
        // and the rest are still looked at.
        std::error_code readError;
        const fs::path target = fs::read_symlink(it->path(), readError);
        if (readError)
            continue;
        for (const std::string& path : paths)
            if (target == path)
                return true;
    }
    return false;
}

// The group names the database gives `identity.user`: the groups that list
// it as a member, and its primary group.
std::vector<std::string> ListedGroups(const fs::path& groupFile, const Identity& identity) {
    std::vector<std::string> groups;
    std::ifstream in(groupFile);
    for (std::string line; std::getline(in, line);) {
        // A line such as "dialout:x:20:ann,bob" splits into name, password, group number and
        // members. With no members, "dialout:x:20:" gives only three fields, since getline yields
        // nothing after the last colon; hence the separate test for a fourth.
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ':');) fields.push_back(field);
        if (fields.size() < 3)
            continue;
        // The primary group counts even when its member list leaves the user out.
        bool member = fields[2] == std::to_string(identity.primaryGid);
        if (fields.size() > 3) {
            std::istringstream members(fields[3]);
            for (std::string name; std::getline(members, name, ',');)
                member = member || name == identity.user;
        }
        if (member)
            groups.push_back(fields[0]);
    }
    return groups;
}

// The kernel cuts comm to 15 characters; this name has 12, so it can be compared whole.
bool ModemManagerRuns(const fs::path& root) {
    for (const fs::path& process : Processes(root))
        if (FirstLine(process / "comm") == "ModemManager")
            return true;
    return false;
}

// Installed as the package database says, or present as a program.
bool BrlttyInstalled(const fs::path& root) {
    // The database is read as paragraphs, each opened by its Package line, and a Status line
    // counts only inside brltty's own. "install ok installed" matches; "deinstall ok config-files"
    // does not, nor does "not-installed", because the ten characters compared begin with a space.
    // The length test keeps size() - 10 from wrapping round on a short line.
    std::ifstream status(root / "var/lib/dpkg/status");
    bool inParagraph = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Package: ", 0) == 0)
            inParagraph = line == "Package: brltty";
        else if (inParagraph && line.rfind("Status: ", 0) == 0 && line.size() >= 10 &&
                 line.compare(line.size() - 10, 10, " installed") == 0)
            return true;
    }
    // With an error code, exists() answers false for a path it cannot examine instead of throwing.
    std::error_code error;
    for (const char* program : {"usr/bin/brltty", "usr/sbin/brltty", "bin/brltty", "sbin/brltty"})
        if (fs::exists(root / program, error))
            return true;
    return false;
}

bool RulesInstalled(const fs::path& root) {
    std::error_code error;
    // substr(1) takes off the leading slash: appending an absolute path to root would replace
    // root, and the search would leave the tree it was given.
    const std::string relative[] = {std::string(kPackageRules).substr(1),
                                    std::string(kLocalRules).substr(1),
                                    "lib/udev/rules.d/60-tervolt.rules"};
    for (const std::string& path : relative)
        if (fs::exists(root / path, error))
            return true;
    return false;
}

// Empty when the group has no entry or the lookup fails, so a number without a name shows up as an
// empty string.
std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->gr_name;
}

// Where the links of `device` lead, followed one by one rather than by
// realpath(): a library preloaded to stand in for /dev, as device test beds
// do, gets that one wrong.
std::string NodeBehind(const std::string& device) {
    fs::path path = device;
    // The limit ends a circle of links. The usual way out is the error read_symlink gives for a
    // path that is not a link, which means the node is reached.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        const fs::path target = fs::read_symlink(path, error);
        if (error)
            break;
        // A relative target starts from the link's own directory: /dev/serial/by-id/x leading to
        // ../../ttyUSB0 becomes /dev/ttyUSB0.
        path = target.is_absolute() ? target : (path.parent_path() / target).lexically_normal();
    }
    return path.string();
}

AdapterFacts FactsOf(const fs::path& root, const ports::SerialPortInfo& port) {
    AdapterFacts adapter;
    adapter.port = port;
    struct stat st {};
    // When stat fails, the group fields keep their defaults.
    if (::stat(port.node.c_str(), &st) == 0) {
        adapter.group = GroupName(st.st_gid);
        // Both bits must be set: a group that may only read cannot drive the port.
        adapter.groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    }
    // Only a refusal counts: a node gone since discovery is no one's fault.
    adapter.userMayUse =
        ::access(port.node.c_str(), R_OK | W_OK) == 0 || (errno != EACCES && errno != EPERM);
    adapter.holders = PortHolders(root, port.node);
    return adapter;
}

}  // namespace

// Describes the running process by its effective user. Without a passwd entry the user name and
// primary group keep their defaults, while the login groups are still filled in.
Identity CurrentIdentity() {
    Identity identity;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        identity.user = found->pw_name;
        identity.primaryGid = found->pw_gid;
    }
    // The first call only asks for the number of groups, which sizes the buffer for the second.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> gids(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, gids.data()) == count)
        for (const gid_t gid : gids) identity.loginGroups.push_back(GroupName(gid));
    // getgroups() need not include the effective group, so it is added here; the list may then
    // hold it twice.
    identity.loginGroups.push_back(GroupName(::getegid()));
    return identity;
}

std::vector<PortHolder> PortHolders(const fs::path& root, const std::string& device) {
    std::vector<std::string> paths{device};
    // A link such as /dev/serial/by-id/... or /dev/ttyPIC: the processes
    // hold the node it leads to.
    const std::string node = NodeBehind(device);
    if (node != device)
        paths.push_back(node);
    // This program may have the port open itself and must not be named as its own obstacle.
    const std::string self = std::to_string(::getpid());
    std::vector<PortHolder> holders;
    for (const fs::path& process : Processes(root)) {
        const std::string pid = process.filename().string();
        if (pid == self || !HoldsOneOf(process, paths))
            continue;
        // stoi cannot meet a stray character, since Processes() passes only names made of digits.
        holders.push_back({std::stoi(pid), FirstLine(process / "comm")});
    }
    // The order of a directory listing is not defined; sorting by pid keeps the report steady.
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

// root moves only the files read below it; the checks on a port's node and the group name lookups
// still ask the running system.
DoctorFacts GatherFacts(const fs::path& root, const Identity& identity,
                        const std::vector<ports::SerialPortInfo>& ports) {
    DoctorFacts facts;
    facts.user = identity.user;
    facts.loginGroups = identity.loginGroups;
    // These come from the file and loginGroups from the process. They differ after a user is added
    // to a group, until the next login.
    facts.listedGroups = ListedGroups(root / "etc/group", identity);
    facts.modemManagerRuns = ModemManagerRuns(root);
    facts.brlttyInstalled = BrlttyInstalled(root);
    facts.rulesInstalled = RulesInstalled(root);
    for (const ports::SerialPortInfo& port : ports)
        if (port.IsAdapter())
            facts.adapters.push_back(FactsOf(root, port));
    return facts;
}

int RunDoctor(std::ostream& out) {
    const DoctorFacts facts = GatherFacts("/", CurrentIdentity(), ports::DiscoverSerialPorts());
    const std::vector<Finding> findings = Diagnose(facts);
    out << DoctorReport(facts, findings);
    // The exit status tells a script the outcome: 0 with no findings, 1 with at least one.
    return findings.empty() ? 0 : 1;
}

}  // namespace tervolt::cli
