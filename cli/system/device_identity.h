// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What makes two device names one line: a link and its target, or a path
// written with a doubled slash, name the same device under another name.

#include <string>

namespace tervolt::cli {

// A text equal for every name of one device, and different for different
// devices. POSIX: the device number of a device node, the file system and
// inode of anything else (a pseudo-terminal's link in a test, say); the
// name itself when it cannot be looked at. Windows: the COM name in upper
// case, without a "\\.\" in front.
std::string DeviceIdentity(const std::string& device);

}  // namespace tervolt::cli
