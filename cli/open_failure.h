// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The line that follows "Open port error !" on the console: the system's
// reason, and for the usual case of a port the user may not open, the usual
// fix.

#include <string>

namespace tervolt::cli {

// `error` is the system's code the open failed with (errno, or GetLastError()
// on Windows); `device` the path tried. On POSIX systems a permission error
// names the group that owns the device (read from the device itself) when
// its members may read and write it, since joining it is then the fix;
// otherwise the user is told that access has to be given (a udev rule, or a
// group that has it).
std::string OpenFailureReason(int error, const std::string& device);

}  // namespace tervolt::cli
