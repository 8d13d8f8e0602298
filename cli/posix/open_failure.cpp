// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/doctor/facts.h"
#include "cli/system/system.h"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tervolt::cli {
namespace {

// The group that owns `device`, when its members may read and write it: only
// then does joining it help. Empty otherwise, or when we cannot tell.
std::string GroupWithAccess(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        return {};
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || st.st_gid == 0)
        return {};
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return found->gr_name;
}

}  // namespace

std::string OpenFailureReason(int error, const std::string& device) {
    std::string line = device + ": " + std::strerror(error);
    switch (error) {
        case EACCES:
        case EPERM: {
            const std::string group = GroupWithAccess(device);
            if (group.empty()) {
                line +=
                    " (you need access to the device: a udev rule that gives it to you, or to a "
                    "group you are in, such as dialout)";
            } else {
                line += " (join the group '" + group + "' that owns it: sudo usermod -aG " + group +
                        " $USER, then log in again)";
            }
            // The group is the usual fix, not the only one: the doctor
            // looks at the rest.
            line += "; run 'tervolt-cli --doctor' to check this machine";
            break;
        }
        case EBUSY: {
            line += " (another program holds the port)";
            // Which one, when /proc lets us see it: a terminal program left
            // open elsewhere is the usual culprit.
            const auto holders = PortHolders("/", device);
            if (!holders.empty())
                line += "; " + HeldByText(device, holders);
            break;
        }
        case ENOTTY:
            line += " (not a serial port)";
            break;
        default:
            break;
    }
    return line;
}

}  // namespace tervolt::cli
