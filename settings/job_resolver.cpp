// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/job_resolver.h"

#include "base/integer_reading.h"
#include "engine/part_table.h"
#include "ports/port_lookup.h"

namespace tervolt {
namespace {

// Where a port name leads. Only the six names and "auto" are port names;
// the machine's ports are looked for only when the map has no entry.
PortLookup LookUpName(const std::string& name, const PortMap& ports, const PortFinder& find) {
    if (PortMap::Number(name) == 0 && !IsAutoPort(name))
        return {std::nullopt, (name.empty() ? "no port named" : name + ": no such port")};
    const auto mapped = ports.Resolve(name);
    return LookUpPort(name, mapped, mapped ? std::vector<SerialPortInfo>() : find());
}

ResetSequence ResetOf(const std::string& text, const ResetSequence& fallback) {
    if (text.empty())
        return fallback;
    return ParseResetSequence(text, fallback).sequence.value_or(fallback);
}

}  // namespace

ResetPlan ResetPlanOf(const Setup& setup) {
    return {ResetOf(setup.reset, DefaultResetBefore()),
            ResetOf(setup.resetAfter, DefaultResetAfter())};
}

Resolution ResolveOnDevice(const std::string& device, const Setup& setup) {
    const std::int32_t baud = ReadInteger(setup.speed);
    if (baud <= 0)
        return ResolveError{kWriteParametersError, {}};
    MemoryLimits limits;
    limits.part = FindPart(setup.part);
    return DownloadJob{device, static_cast<unsigned>(baud), setup.file, {}, limits, false, ResetPlanOf(setup)};
}

Resolution Resolve(const Setup& setup, const PortMap& ports, const PortFinder& find) {
    const PortLookup lookup = LookUpName(setup.port, ports, find);
    if (!lookup.device)
        return ResolveError{kOpenPortError, lookup.reason};
    return ResolveOnDevice(*lookup.device, setup);
}

}  // namespace tervolt
