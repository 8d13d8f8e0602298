// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operator's choices turned into a download job: the port name through
// the port map to a device, the speed text through the integer reading to a
// baud rate. What cannot be turned is refused with the box the operator sees
// for it, the same one an open of that port would have ended with.

#include <string>
#include <variant>

#include "settings/download_job.h"
#include "settings/port_map.h"
#include "settings/setup.h"

namespace tervolt {

inline constexpr char kOpenPortError[] = "Open port error !";
inline constexpr char kWriteParametersError[] = "Write port parameters error !";

// Why no job could be made: the message box to show.
struct ResolveError {
    std::string box;
    friend bool operator==(const ResolveError&, const ResolveError&) = default;
};

using Resolution = std::variant<DownloadJob, ResolveError>;

// Setup.Port through `ports` (an unknown name is kOpenPortError), then
// Setup.Speed (no positive integer is kWriteParametersError), the file as
// Setup.File. The search is left unbounded.
Resolution Resolve(const TSetup& setup, const PortMap& ports);

// The same for a device named directly, with no port name in between.
Resolution ResolveOnDevice(const std::string& device, const TSetup& setup);

}  // namespace tervolt
