// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the operator types between boards of a series, read from a
// descriptor. The terminal test and the wait differ by system.

#include <functional>
#include <string>

namespace tervolt::cli {

// Whether `in` is a terminal someone can type on.
bool IsTypingTerminal(int in);

// Reads one line from `in` into `line`, without its line end. False at the
// end of the input, on an error, or once `interrupted` says so (Ctrl-C must
// end the wait too, not only the download).
bool ReadTypedLine(int in, const std::function<bool()>& interrupted, std::string& line);

}  // namespace tervolt::cli
