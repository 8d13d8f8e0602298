// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The options of the program's answer (--expect, --expect-re, --fail-on,
// --fail-on-re, --expect-timeout, --exit-on-verdict) and of the watch
// (--watch), read from the parsed command line into Options, with the
// combinations they refuse.

#include <optional>

#include "cli/options/options.h"

namespace CLI {
class App;
}

namespace tervolt::cli {

std::optional<base::Refusal> ReadAnswerOptions(const CLI::App& app, Options& options);

}  // namespace tervolt::cli
