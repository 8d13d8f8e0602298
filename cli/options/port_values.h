// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The boards that the --port values name. "all" stands for every USB and
// ACM adapter found, and only goes alone: mixed with other ports, a board
// could be named twice.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/refusal.h"

namespace tervolt::cli {

inline constexpr char kAllPorts[] = "all";

// "all" in any case.
bool IsAllPorts(std::string_view port);

// The ports to write, or why not (a usage error's text).
using BoardPorts = base::Result<std::vector<std::string>>;

// `given` as the operator gave them; `adapters` is asked only for "all" and
// returns the device paths found.
BoardPorts ChooseBoardPorts(std::span<const std::string> given,
                            const std::function<std::vector<std::string>()>& adapters);

// Whether the values ask for several boards at once: more than one, or "all".
bool WritesSeveralBoards(std::span<const std::string> given);

}  // namespace tervolt::cli
