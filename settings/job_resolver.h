// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operator's choices turned into a download job: the port name to a
// device (its "Ports" entry, or else the port of that number found on the
// machine), the speed to a baud rate.
// What cannot be turned is refused with the box the operator sees for it,
// the same one an open of that port would have ended with, and the reason
// in words for front ends that can show more than the box.

#include <functional>
#include <string>
#include <vector>

#include "base/refusal.h"
#include "engine/download_job.h"
#include "engine/texts.h"
#include "ports/port_discovery.h"
#include "settings/port_map.h"
#include "settings/setup.h"

namespace tervolt {

// The job, or why none could be made: the refusal's box is the message box
// to show, its reason what a command line prints after it ("COM3: no such
// port (2 found: ...)"), if anything.
using Resolution = Result<DownloadJob>;

// The ports the machine has, in numbering order; asked only when a name is
// not in the map (DiscoverSerialPorts in the programs).
using PortFinder = std::function<std::vector<SerialPortInfo>()>;

// Setup.port, "COM1".."COM6" or "auto", through `ports` and else through
// what `find` finds (a name that leads nowhere is kOpenPortError), then
// Setup.speed (no speed is kWriteParametersError), the file as
// Setup.file, the part the file is measured against as Setup.part, the reset
// as Setup.reset and Setup.resetAfter (the default for an empty one). The
// search is left unbounded.
Resolution Resolve(const Setup& setup, const PortMap& ports, const PortFinder& find);

// Setup.reset and Setup.resetAfter as sequences; the default for an empty
// one, and for one that does not read (loading has told of it already).
ResetPlan ResetPlanOf(const Setup& setup);

// The same for a device named directly, with no port name in between. A
// device named so (or by a "Ports" entry) that is the system's console is
// refused, with kOpenPortError and the reason: nothing may be written there.
Resolution ResolveOnDevice(const std::string& device, const Setup& setup);

}  // namespace tervolt
