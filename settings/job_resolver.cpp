// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/job_resolver.h"

#include "base/integer_reading.h"

namespace tervolt {

Resolution ResolveOnDevice(const std::string& device, const TSetup& setup) {
    const std::int32_t baud = ReadInteger(setup.Speed);
    if (baud <= 0)
        return ResolveError{kWriteParametersError};
    return DownloadJob{device, static_cast<unsigned>(baud), setup.File, {}};
}

Resolution Resolve(const TSetup& setup, const PortMap& ports) {
    const auto device = ports.Resolve(setup.Port);
    if (!device)
        return ResolveError{kOpenPortError};
    return ResolveOnDevice(*device, setup);
}

}  // namespace tervolt
