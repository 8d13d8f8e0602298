// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/window_arguments.h"

#include <string_view>

#include "base/version.h"

namespace tervolt::ui {
namespace {

// Exact, case-sensitive match, shared by ParseWindowArguments and TextRequest so that both accept
// the same spellings.
bool IsHelp(const std::string& arg) {
    return arg == "--help" || arg == "-h";
}

// The short form is a capital V; "-v" matches nothing here and ends as an unknown option.
bool IsVersion(const std::string& arg) {
    return arg == "--version" || arg == "-V";
}

// The options Qt 6 takes out of the command line (QGuiApplication,
// QApplication and the xcb platform), spelt with one dash or two.
constexpr std::string_view kToolkitOptionsWithValue[] = {"platform",
                                                         "platformpluginpath",
                                                         "platformtheme",
                                                         "plugin",
                                                         "qwindowgeometry",
                                                         "qwindowicon",
                                                         "qwindowtitle",
                                                         "session",
                                                         "geometry",
                                                         "title",
                                                         "icon",
                                                         "display",
                                                         "name",
                                                         "visual",
                                                         "style",
                                                         "stylesheet"};
// These stand alone: dropping one must not skip the argument after it.
constexpr std::string_view kToolkitFlags[] = {"reverse", "testability", "widgetcount",
                                              "nograb",  "dograb",      "sync"};
// Matched as prefixes, since the value sits in the same argument: "-style=fusion" goes by this
// list, "-style fusion" by the one with values.
constexpr std::string_view kToolkitOptionsWithText[] = {"qmljsdebugger=", "style=", "stylesheet="};

// The option's name without its dashes, or "" when it is none.
std::string_view OptionName(std::string_view arg) {
    // A lone "-" is no option here, and ParseWindowArguments likewise takes it as a file name.
    if (arg.size() < 2 || arg[0] != '-')
        return {};
    // "-style" and "--style" both give "style"; "--" gives "", which matches no list. The result
    // is a view into the caller's string.
    arg.remove_prefix(arg.rfind("--", 0) == 0 ? 2 : 1);
    return arg;
}

template <std::size_t N>
bool Among(std::string_view name, const std::string_view (&names)[N]) {
    for (const auto& n : names)
        if (name == n)
            return true;
    return false;
}

}  // namespace

// Arguments are judged left to right and the first decisive one wins: "--help a b" gives the help,
// "a b --help" the usage error for b.
WindowCommand ParseWindowArguments(std::span<const std::string> args) {
    WindowStart start;
    bool optionsEnded = false;
    for (const auto& arg : args) {
        // Only the first "--" ends the options; a second one is taken as the file name.
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (IsHelp(arg))
                return WindowHelp{};
            if (IsVersion(arg))
                return WindowVersion{};
            return WindowUsageError{"unknown option '" + arg + "'"};
        }
        // Tested before emptiness, so a second argument that is empty is still refused as a second
        // file.
        if (start.hexFile)
            return WindowUsageError{"only one HEXFILE, not also '" + arg + "'"};
        if (arg.empty())
            return WindowUsageError{"HEXFILE is empty"};
        start.hexFile = arg;
    }
    return start;
}

// Unknown options and surplus files are passed over, so "-platform xcb --help" still gives the
// help.
std::optional<WindowCommand> TextRequest(std::span<const std::string> args) {
    for (const auto& arg : args) {
        // Past "--" even "--help" is a file name, as in ParseWindowArguments.
        if (arg == "--")
            break;
        if (IsHelp(arg))
            return WindowHelp{};
        if (IsVersion(arg))
            return WindowVersion{};
    }
    return std::nullopt;
}

// Keeps the order of what is left. "--" is kept too, but does not stop the removal after it.
std::vector<std::string> WithoutToolkitOptions(std::span<const std::string> args) {
    std::vector<std::string> left;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = OptionName(args[i]);
        if (Among(name, kToolkitOptionsWithValue)) {
            // For "-platform xcb a.hex" i goes from 0 to 1 here and to 2 in the loop header,
            // leaving a.hex. As the last argument, the option just ends the loop.
            ++i;  // its value, when there is one
            continue;
        }
        if (Among(name, kToolkitFlags))
            continue;
        bool withText = false;
        for (const auto& prefix : kToolkitOptionsWithText)
            withText = withText || name.rfind(prefix, 0) == 0;
        if (!withText)
            left.push_back(args[i]);
    }
    return left;
}

// The options listed must be kept in step with IsHelp and IsVersion.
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

// The leading std::string makes each + join text rather than work on bare character pointers.
std::string WindowVersionText() {
    return std::string("tervolt ") + base::kVersion + "\n" + base::kLicenceText;
}

}  // namespace tervolt::ui
