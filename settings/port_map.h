// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The "Ports" section of the settings file: which of the six port names the
// operator can choose it points at a device (a USB adapter by its by-id
// link, a pseudo-terminal of the virtual target). A name it leaves out
// leads where the system says: on Windows to the port of that very name,
// elsewhere to the port of that number found on the machine
// (job_resolver.h).

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ports/port_name.h"
#include "settings/choices.h"

namespace tervolt::settings {

class PortMap {
public:
    static constexpr int kPortCount = static_cast<int>(kPortChoices.size());
    static_assert(kPortCount == ports::kComPortCount, "the choices are the six COM names");

    // The device "COM1".."COM6" (exact, upper case) was pointed at, or the
    // system's own one for it (DefaultDevice); nothing for a name left out
    // where the system has none, and for any other name.
    std::optional<std::string> Resolve(std::string_view portName) const;

    // Points COMn (1..6) at a device path. Out-of-range numbers are ignored.
    void Set(int number, std::string device);

    // The device COMn (1..6) was pointed at, or nothing.
    std::optional<std::string> Mapped(int number) const;

    // "COM1".."COM6" -> 1..6, anything else -> 0.
    static int Number(std::string_view portName);

    // Where COMn (1..6) leads when the settings leave it out, before any
    // port is looked for: nothing on POSIX systems, "COMn" on Windows.
    static std::optional<std::string> DefaultDevice(int number);

private:
    std::array<std::optional<std::string>, kPortCount> devices_;
};

}  // namespace tervolt::settings
