// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The line that follows "Open port error !" on the console: the system's
// reason, and for the usual case of a port the user may not open, the usual
// fix.

#include <string>

namespace tervolt::cli {

// `error` is the errno the open failed with; `device` the path tried.
// For a permission error the group that owns the device is named (read from
// the device itself), since joining it is the fix.
std::string OpenFailureReason(int error, const std::string& device);

}  // namespace tervolt::cli
