// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The line the system itself uses as its console: the kernel writes its
// messages there and a login prompt may wait on it, so a download on it
// would be mixed with both, and its reset pulses would reach whatever sits
// at the other end. Discovery marks it (SerialPortInfo::console); this is
// for a device named by its path, which discovery never saw. The system's
// part: Linux lists its consoles in sysfs; Windows has no such line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervolt::ports {

// The console's kernel name when `device` is the system's console, by the
// name it is given or one its links lead through ("ttyS0" for /dev/ttyS0
// and for a by-id link to it; "console" for /dev/console); nothing
// otherwise.
// `sysfs` is where sysfs is mounted. Nothing is opened but the list.
std::optional<std::string> SystemConsoleName(const std::string& device,
                                             const std::string& sysfs = "/sys");

// The first of `names` (the names of nodes directly under /dev) that the
// console list `active` (its "active" attribute, "tty0 ttyS0") holds, or
// "console" for the console device itself. Plain logic.
std::optional<std::string> ConsoleAmong(const std::vector<std::string>& names,
                                        std::string_view active);

}  // namespace tervolt::ports
