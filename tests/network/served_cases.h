// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the tests of served ports share: the example they write, the command
// line run to its end, and a target whose reset hangs on RTS.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/hex_record.h"
#include "tests/cli/child_process.h"
#include "tools/virtual_target.h"

namespace tervolt::test {

inline const std::string kServedExample = TERVOLT_SOURCE_DIR "/examples/blink877a.hex";
inline constexpr std::uint32_t kServedConfigBytes = 2 * engine::kConfigStart;

inline RunResult ServedCli(const TempDir& cwd, std::vector<std::string> args,
                           std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    args.insert(args.begin(), CliPath());
    return RunToEnd({.argv = args, .cwd = cwd.Path()}, timeout);
}

// The target's reset hangs on RTS, as on the usual board: it answers only
// once the server has moved the line.
inline sim::TargetBehaviour WiredToRts() {
    sim::TargetBehaviour wired;
    wired.resetLine = engine::ResetLine::Rts;
    return wired;
}

}  // namespace tervolt::test
