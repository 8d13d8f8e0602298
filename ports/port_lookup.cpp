// SPDX-License-Identifier: GPL-2.0-or-later
#include "ports/port_lookup.h"

#include <algorithm>
#include <cctype>

#include "ports/port_words.h"

namespace tervolt::ports {
namespace {

// Resolves a port name to a device path, or to a refusal in words. LookUpPort tries its readings
// in a fixed order: auto, COM1 to COM6, a device path, a bare kernel name. The first that applies
// decides, so COM3 without a third port is refused and not tried as a path. DescribeComPort runs
// the same lookup and puts the outcome in words. The answers come from the mapping and the list
// handed in; no state is kept between calls.
std::vector<SerialPortInfo> Adapters(const std::vector<SerialPortInfo>& found) {
    std::vector<SerialPortInfo> adapters;
    std::copy_if(found.begin(), found.end(), std::back_inserter(adapters),
                 [](const SerialPortInfo& p) { return p.IsAdapter() && p.Numbered(); });
    return adapters;
}

base::Result<std::string> LookUpAuto(const std::vector<SerialPortInfo>& found) {
    const auto adapters = Adapters(found);
    if (adapters.size() == 1)
        return adapters.front().node;
    if (adapters.empty())
        return base::Refusal{"auto: no " + std::string(AdapterKinds()) + " (" + FoundList(found) +
                             ")"};
    return base::Refusal{"auto: " + std::to_string(adapters.size()) +
                         " adapters, name one with --port (" + FoundList(found) + ")"};
}

}  // namespace

bool IsAutoPort(std::string_view name) {
    return EqualsIgnoringCase(name, "auto");
}

base::Result<std::string> LookUpPort(std::string_view name,
                                     const std::optional<std::string>& mapped,
                                     const std::vector<SerialPortInfo>& found) {
    if (IsAutoPort(name))
        return LookUpAuto(found);
    // ComNumber gives 0 for other names, so COM7 skips this block and goes on to the path checks.
    if (const int n = ComNumber(name)) {
        // A mapping is the user's own path, used as given like --port PATH.
        if (mapped)
            return *mapped;
        const auto numbered = NumberedPorts(found);
        const auto index = static_cast<std::size_t>(n - 1);  // ComNumber gives 1 to 6
        // With two numbered ports, COM2 has index 1 and gets the second node; COM3 has index 2 and
        // is refused.
        if (index < numbered.size())
            return numbered[index].node;
        return base::Refusal{"COM" + std::to_string(n) + ": no such port (" + FoundList(found) +
                             ")"};
    }
    if (IsDevicePath(name))
        return std::string(name);
    if (auto device = DeviceOfBareName(name))
        return std::move(*device);
    return base::Refusal{std::string(name) + ": no such port"};
}

std::string DescribeComPort(int number, const std::optional<std::string>& mapped,
                            const std::vector<SerialPortInfo>& found) {
    const base::Result<std::string> lookup =
        LookUpPort("COM" + std::to_string(number), mapped, found);
    const auto device = lookup ? std::optional<std::string>(*lookup) : std::nullopt;
    if (!device)
        return "no device";
    // A mapped path need not be among the found ports; without a match the path itself is shown.
    const SerialPortInfo* port = FindPort(*device, found);
    return "COM" + std::to_string(number) + ": " + (port ? DescribePort(*port) : *device);
}

}  // namespace tervolt::ports
