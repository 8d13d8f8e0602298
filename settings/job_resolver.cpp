// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/job_resolver.h"

#include "engine/part_table.h"
#include "ports/port_lookup.h"
#include "ports/system_console.h"

namespace tervolt {
namespace {

// Where a port name leads, and whether the map said so. Only the six names
// and "auto" are port names; the machine's ports are looked for only when
// the map has no entry.
struct NameLookup {
    Result<std::string> lookup;
    bool mapped = false;
};

NameLookup LookUpName(const std::string& name, const PortMap& ports, const PortFinder& find) {
    if (PortMap::Number(name) == 0 && !IsAutoPort(name))
        return {Refusal{name.empty() ? "no port named" : name + ": no such port"}};
    const auto mapped = ports.Resolve(name);
    return {LookUpPort(name, mapped, mapped ? std::vector<SerialPortInfo>() : find()),
            mapped.has_value()};
}

// A device named by its path, which discovery never saw, may be the
// system's console; one that discovery found is never (it leaves consoles
// out of the numbering).
std::optional<Refusal> RefuseConsole(const std::string& device) {
    if (!SystemConsoleName(device))
        return std::nullopt;
    return Refusal{
        device + ": the system's console (kernel messages and a login prompt use that line)",
        kOpenPortError};
}

Resolution JobOn(const std::string& device, const Setup& setup) {
    if (!setup.speed.IsSpeed())
        return Refusal{{}, kWriteParametersError};
    MemoryLimits limits;
    limits.part = FindPart(setup.part);
    return DownloadJob{device, setup.speed.Baud(), setup.file, {}, limits,
                       false,  ResetPlanOf(setup)};
}

ResetSequence ResetOf(const std::string& text, const ResetSequence& fallback) {
    if (text.empty())
        return fallback;
    const Result<ResetSequence> parsed = ParseResetSequence(text, fallback);
    return parsed ? *parsed : fallback;
}

}  // namespace

ResetPlan ResetPlanOf(const Setup& setup) {
    return {ResetOf(setup.reset, DefaultResetBefore()),
            ResetOf(setup.resetAfter, DefaultResetAfter())};
}

Resolution ResolveOnDevice(const std::string& device, const Setup& setup) {
    if (auto refusal = RefuseConsole(device))
        return *refusal;
    return JobOn(device, setup);
}

Resolution Resolve(const Setup& setup, const PortMap& ports, const PortFinder& find) {
    const NameLookup name = LookUpName(setup.port, ports, find);
    if (!name.lookup)
        return Refusal{name.lookup.error().reason, kOpenPortError};
    return name.mapped ? ResolveOnDevice(*name.lookup, setup) : JobOn(*name.lookup, setup);
}

}  // namespace tervolt
