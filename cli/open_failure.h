// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The line that follows "Open port error !" on the console: the system's
// reason, and for the usual case of a port the user may not open, the usual
// fix.

#include <string>

namespace tervolt::cli {

// `error` is the system's code the open failed with (errno, or GetLastError()
// on Windows); `device` the path tried. On POSIX systems a permission error
// names the group that owns the device (read from the device itself), since
// joining it is the fix.
std::string OpenFailureReason(int error, const std::string& device);

}  // namespace tervolt::cli
