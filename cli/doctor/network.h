// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// --doctor rfc2217://HOST:PORT (or tcp://): whether the name resolves, the
// server takes the connection and, for RFC 2217, negotiates; what the
// server calls itself and how long one purge takes there and back; and a
// fix for the step that failed. Turning a probe into the report is plain
// logic here, so every failure's fix can be shown from a table.

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/doctor/doctor.h"
#include "serial/network_name.h"
#include "serial/network_port.h"

namespace tervolt::cli {

// What to fix, for a probe of `name` that failed, or that reached a server
// which did not answer its purge; none for a port that is fine.
std::vector<Finding> NetworkFindings(const serial::NetworkName& name,
                                     const serial::NetworkProbe& probe);

// The steps the probe got through, then each finding with its fix, or that
// none was found.
std::string NetworkDoctorReport(const std::string& url, const serial::NetworkName& name,
                                const serial::NetworkProbe& probe);

// Probes each of `urls` (each a well-formed network name), prints the
// reports on `out` and returns the exit status: 0 when nothing was found,
// 1 otherwise.
int RunNetworkDoctor(std::span<const std::string> urls, std::ostream& out);

}  // namespace tervolt::cli
