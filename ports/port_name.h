// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a port name is by its spelling alone: one of the six COM names the
// operator chooses from, a COM name beyond them, or a device path. Every
// reading of "COMn" goes through here, so the window, the settings and the
// command line never disagree on which names are which.

#include <optional>
#include <string>
#include <string_view>

namespace tervolt::ports {

// Whether two names are the same in any case ("COM7" and "com7").
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// COM1..COM6: the port names the operator can choose, in the window's list
// and in the settings file's "Ports" section.
inline constexpr int kComPortCount = 6;

// "COM1".."COM6" in any case -> 1..6, anything else -> 0.
int ComNumber(std::string_view name);

// Whether `name` is "COM" in any case and then digits only ("COM7", "com0",
// "COM012"): spelled as a port name, whatever its number.
bool IsComSpelling(std::string_view name);

// Whether `name` is a COM device as Windows names its serial ports: "COM"
// in any case and a number from 1 to 999 without a leading zero.
bool IsComDeviceName(std::string_view name);

// The device a bare name such as ttyUSB0 stands for on the command line:
// its /dev path on POSIX systems; nothing on Windows, where a port is named
// by its COM name. The system's part.
std::optional<std::string> DeviceOfBareName(std::string_view name);

// A device path is anything with a "/" in it (on Windows also a "\", or a
// COM name beyond the six, which is the device itself). The system's part.
bool IsDevicePath(std::string_view port);

// Whether discovery could list `device` at all: on POSIX systems a path
// under /dev that is no pseudo-terminal (discovery lists neither ptys nor
// links elsewhere); on Windows any name. The system's part.
bool DiscoveryCanList(std::string_view device);

}  // namespace tervolt::ports
