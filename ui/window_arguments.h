// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's command line: an optional HEX file to start with, --help and
// --version. Qt's own options are taken out by QApplication before these
// rules see the rest.

#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/refusal.h"

namespace tervolt::ui {

struct WindowStart {
    std::optional<std::string> hexFile;  // chosen at start, as with Search
};
struct WindowHelp {};
struct WindowVersion {};
// A command line the window refuses, told before it opens.
using WindowUsageError = base::Refusal;
using WindowCommand = std::variant<WindowStart, WindowHelp, WindowVersion, WindowUsageError>;

// `args` without the program name; "--" ends the options.
WindowCommand ParseWindowArguments(std::span<const std::string> args);

// Whether the command line asks only for a text, before the display is
// opened (so --help works without one). Ignores what it does not know.
std::optional<WindowCommand> TextRequest(std::span<const std::string> args);

// `args` without the options QApplication takes for itself (-platform NAME,
// -style=NAME, --reverse, ...), as it would leave them: the window's own
// rules can then be applied before the toolkit starts, which it cannot
// without a display.
std::vector<std::string> WithoutToolkitOptions(std::span<const std::string> args);

std::string WindowHelpText();
std::string WindowVersionText();

}  // namespace tervolt::ui
