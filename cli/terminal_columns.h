// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The width of the terminal a descriptor writes to, so live lines fit it.

#include <cstddef>

namespace tervolt::cli {

// Columns of the terminal on `fd`; 80 when it says nothing (not a terminal,
// or a pseudo-terminal nobody sized).
std::size_t TerminalColumns(int fd);

}  // namespace tervolt::cli
