// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Where each of the six port names the operator can choose lives on this
// machine. By default COMn is /dev/ttyS(n-1), or on Windows the port COMn
// itself; the "Ports" section of the settings file can point any of them
// elsewhere (a USB adapter, a pseudo-terminal of the virtual target).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/choices.h"

namespace tervolt {

class PortMap {
public:
    static constexpr int kPortCount = static_cast<int>(kPortChoices.size());

    PortMap();

    // The device for "COM1".."COM6" (exact, upper case), or nothing for any
    // other name.
    std::optional<std::string> Resolve(std::string_view portName) const;

    // Points COMn (1..6) at a device path. Out-of-range numbers are ignored.
    void Set(int number, std::string device);

    // "COM1".."COM6" -> 1..6, anything else -> 0.
    static int Number(std::string_view portName);

    // Where COMn (1..6) lives when the settings say nothing: the system's.
    static std::string DefaultDevice(int number);

private:
    std::array<std::string, kPortCount> devices_;
};

}  // namespace tervolt
