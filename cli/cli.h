// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The whole of tervolt-cli behind main(): arguments, settings, the download
// or dry run, and the exit status.

#include <cstddef>
#include <ostream>
#include <span>
#include <string>

namespace tervolt::cli {

// `args` without the program name. The download's texts and progress go to
// `out` (a terminal `columns` wide when `outIsTerminal`), usage errors and
// other diagnostics to `err`; `in` is where --repeat reads the operator's
// answers. Returns the exit status.
int RunCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
           bool outIsTerminal, std::size_t columns = 80, int in = 0);

}  // namespace tervolt::cli
