// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX: stat follows links, so every name of a node comes to its numbers.
#include <sys/stat.h>

#include "cli/system/device_identity.h"

namespace tervolt::cli {

std::string DeviceIdentity(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        return "name " + device;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return "device " + std::to_string(st.st_rdev);
    return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace tervolt::cli
