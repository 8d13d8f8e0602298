// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/window_arguments.h"

#include "base/version.h"

namespace tervolt::ui {
namespace {

// Sorts the window's command line into a start with or without a HEX file, a request for a text,
// or a usage error. ParseWindowArguments applies the full rules and returns at the first argument
// that settles the result. TextRequest looks for the text options alone and passes over the rest,
// using the same two spelling tests.
bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

bool IsVersion(const std::string& arg) {
    return arg == "--version" || arg == "-V";
}

}  // namespace

WindowCommand ParseWindowArguments(std::span<const std::string> args) {
    WindowStart start;
    bool optionsEnded = false;
    for (const auto& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" has size 1 and so counts as a file name, as does "-x.hex" once "--" has been
        // seen.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (IsHelp(arg))
                return WindowHelp{};
            if (IsVersion(arg))
                return WindowVersion{};
            return WindowUsageError{"unknown option '" + arg + "'"};
        }
        if (start.hexFile)
            return WindowUsageError{"only one HEXFILE, not also '" + arg + "'"};
        if (arg.empty())
            return WindowUsageError{"HEXFILE is empty"};
        start.hexFile = arg;
    }
    return start;
}

std::optional<WindowCommand> TextRequest(std::span<const std::string> args) {
    // Stops at "--" as the parser does: for {"--", "-h"} it returns nullopt, and "-h" stays a file
    // name.
    for (const auto& arg : args) {
        if (arg == "--")
            break;
        if (IsHelp(arg))
            return WindowHelp{};
        if (IsVersion(arg))
            return WindowVersion{};
    }
    return std::nullopt;
}

std::string WindowHelpText() {
    return "Usage: tervolt [OPTION]... [HEXFILE]\n"
           "The window that writes an Intel HEX file into a PIC through its serial\n"
           "bootloader. With HEXFILE it starts with that file chosen, as if picked with\n"
           "Search. The settings are read from and saved to tervolt.ini in the working\n"
           "directory.\n"
           "\n"
           "  -h, --help              show this text\n"
           "  -V, --version           show the version and licence\n"
           "\n"
           "Qt's own options, such as -platform, are taken too. See tervolt(1).\n";
}

std::string WindowVersionText() {
    return std::string("tervolt ") + kVersion + "\n" + kLicenceText;
}

}  // namespace tervolt::ui
