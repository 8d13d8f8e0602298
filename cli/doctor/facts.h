// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where the doctor of a Linux machine reads its facts: the process table,
// the group database, the package database and the udev rules, all below
// one root, so that a test can lay out a machine of its own. The adapters
// come from port discovery.

#include <filesystem>
#include <string>
#include <vector>

#include "cli/doctor/doctor.h"

namespace tervolt::cli {

// Who runs the doctor: read from the system, not from the root.
struct Identity {
    std::string user;
    unsigned primaryGid = 0;
    std::vector<std::string> loginGroups;
};

Identity CurrentIdentity();

// Every process below `root`/proc but this one that has `device` open (by
// its path, or the path it leads to), by the links in /proc/PID/fd.
std::vector<PortHolder> PortHolders(const std::filesystem::path& root, const std::string& device);

DoctorFacts GatherFacts(const std::filesystem::path& root, const Identity& identity,
                        const std::vector<ports::SerialPortInfo>& ports);

}  // namespace tervolt::cli
