// SPDX-License-Identifier: GPL-2.0-or-later
// Any command line through tervolt-cli's option parser, the arguments split
// at NUL bytes: it must never throw, what it accepts must be within the
// options' own rules, and what it refuses must say why on one line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options/options.h"
#include "fuzz/fuzz_check.h"
#include "ports/port_name.h"
#include "settings/port_map.h"

namespace {

using namespace tervolt::cli;

void CheckOptions(const Options& options) {
    for (const auto& port : options.ports)
        FUZZ_CHECK(tervolt::IsDevicePath(port) || tervolt::PortMap::Number(port) != 0);
    FUZZ_CHECK(!options.speed || (*options.speed >= kMinSpeed && *options.speed <= kMaxSpeed));
    FUZZ_CHECK(options.searchTimeout.count() >= 0 && options.searchTimeout.count() <= 86400000);
    FUZZ_CHECK(!options.hexFile || !options.hexFile->empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    const Command command = ParseArguments(args);
    if (const auto* options = std::get_if<Options>(&command))
        CheckOptions(*options);
    if (const auto* error = std::get_if<UsageError>(&command)) {
        FUZZ_CHECK(!error->reason.empty());
        // One line unless the arguments themselves brought a line break.
        bool argBreak = false;
        for (const auto& arg : args) argBreak = argBreak || arg.find('\n') != std::string::npos;
        FUZZ_CHECK(argBreak || error->reason.find('\n') == std::string::npos);
    }
    return 0;
}
