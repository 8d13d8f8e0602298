// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// --doctor: what on this machine keeps a download from reaching the board,
// and the fix for each. The facts are gathered by the system's own files
// (cli/posix/doctor_facts.cpp, cli/win32/doctor.cpp); turning them into
// findings is plain logic here, so that every finding can be shown from a
// table of facts.

#include <ostream>
#include <string>
#include <vector>

#include "ports/port_discovery.h"

namespace tervolt::cli {

// A process that has the port open.
struct PortHolder {
    int pid = 0;
    std::string name;  // its command name, as the system keeps it
};

struct AdapterFacts {
    ports::SerialPortInfo port;
    std::string group;         // the group that owns the node; empty: unknown
    bool groupMayUse = false;  // its members may read and write the node
    bool userMayUse = true;    // this process may read and write it now
    std::vector<PortHolder> holders;
};

struct DoctorFacts {
    std::string user;
    std::vector<std::string> loginGroups;   // the groups this login has now
    std::vector<std::string> listedGroups;  // the groups the database gives the user
    bool modemManagerRuns = false;
    bool brlttyInstalled = false;
    bool rulesInstalled = false;
    std::vector<AdapterFacts> adapters;
};

struct Finding {
    std::string what;
    std::string fix;
};

// Where the package puts its udev rule, and where one copied by hand goes.
inline constexpr char kPackageRules[] = "/usr/lib/udev/rules.d/60-tervolt.rules";
inline constexpr char kLocalRules[] = "/etc/udev/rules.d/60-tervolt.rules";

// Every finding, in the order a user would fix them: what keeps the port
// from being opened first, then what slows or spoils a download.
std::vector<Finding> Diagnose(const DoctorFacts& facts);

// "/dev/ttyUSB0 is held by picocom (pid 1234)"; several holders are joined
// with "and".
std::string HeldByText(const std::string& device, const std::vector<PortHolder>& holders);

// An FTDI adapter holds a short reply back until its latency timer runs
// out: above 1 ms every acknowledgement waits for it (at the usual 16 ms a
// download can take twice as long).
bool SlowLatency(const ports::SerialPortInfo& port);

// A finding for each port of `ports` with a slow latency timer, named as the
// system names it, with the fix the system offers (LatencyTimerFix()).
std::vector<Finding> PortLatencyFindings(const std::vector<ports::SerialPortInfo>& ports);

// "- what\n  Fix: fix\n" for each finding.
std::string FindingsText(const std::vector<Finding>& findings);

// The adapters looked at, then each finding with its fix, or that none was
// found.
std::string DoctorReport(const DoctorFacts& facts, const std::vector<Finding>& findings);

// Gathers this machine's facts, prints the report on `out` and returns the
// exit status: 0 when nothing was found, 1 otherwise.
int RunDoctor(std::ostream& out);

}  // namespace tervolt::cli
