// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The line that follows "Open port error !" on the console: the system's
// reason, and for the usual case of a port the user may not open, the usual
// fix.

#include <string>

namespace tervolt::cli {

// `error` is the errno the open failed with; `device` the path tried.
// For a permission error the group that owns the device is named (read from
// the device itself) when its members may read and write it, since joining
// it is then the fix; otherwise the user is told that access has to be
// given (a udev rule, or a group that has it).
std::string OpenFailureReason(int error, const std::string& device);

}  // namespace tervolt::cli
