// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/job_resolver.h"

#include "engine/part_table.h"
#include "ports/port_lookup.h"
#include "ports/system_console.h"

namespace tervolt::settings {
namespace {

// Where a port name leads, and whether the map said so. Only the six names
// and "auto" are port names; the machine's ports are looked for only when
// the map has no entry.
struct NameLookup {
    base::Result<std::string> lookup;
    bool mapped = false;
};

NameLookup LookUpName(const std::string& name, const PortMap& ports, const PortFinder& find) {
    if (PortMap::Number(name) == 0 && !ports::IsAutoPort(name))
        return {base::Refusal{name.empty() ? "no port named" : name + ": no such port"}};
    const auto mapped = ports.Resolve(name);
    return {ports::LookUpPort(name, mapped, mapped ? std::vector<ports::SerialPortInfo>() : find()),
            mapped.has_value()};
}

// A device named by its path, which discovery never saw, may be the
// system's console; one that discovery found is never (it leaves consoles
// out of the numbering).
std::optional<base::Refusal> RefuseConsole(const std::string& device) {
    if (!ports::SystemConsoleName(device))
        return std::nullopt;
    return base::Refusal{
        device + ": the system's console (kernel messages and a login prompt use that line)",
        engine::kOpenPortError};
}

Resolution JobOn(const std::string& device, const Setup& setup) {
    if (!setup.speed.IsSpeed())
        return base::Refusal{{}, engine::kWriteParametersError};
    engine::MemoryLimits limits;
    limits.part = engine::FindPart(setup.part);
    return engine::DownloadJob{device, setup.speed.Baud(), setup.file, {}, limits,
                               false,  ResetPlanOf(setup)};
}

engine::ResetSequence ResetOf(const std::string& text, const engine::ResetSequence& fallback) {
    if (text.empty())
        return fallback;
    const base::Result<engine::ResetSequence> parsed = ParseResetSequence(text, fallback);
    return parsed ? *parsed : fallback;
}

}  // namespace

engine::ResetPlan ResetPlanOf(const Setup& setup) {
    return {ResetOf(setup.reset, engine::DefaultResetBefore()),
            ResetOf(setup.resetAfter, engine::DefaultResetAfter())};
}

Resolution ResolveOnDevice(const std::string& device, const Setup& setup) {
    if (auto refusal = RefuseConsole(device))
        return *refusal;
    return JobOn(device, setup);
}

Resolution Resolve(const Setup& setup, const PortMap& ports, const PortFinder& find) {
    const NameLookup name = LookUpName(setup.port, ports, find);
    if (!name.lookup)
        return base::Refusal{name.lookup.error().reason, engine::kOpenPortError};
    return name.mapped ? ResolveOnDevice(*name.lookup, setup) : JobOn(*name.lookup, setup);
}

}  // namespace tervolt::settings
