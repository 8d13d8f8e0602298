// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt: writes an Intel HEX file into a PIC through its serial bootloader.

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ui/program.h"
#include "ui/tervolt_application.h"
#include "ui/window_arguments.h"

namespace {

// 2 after telling a usage error; nothing for a command line without one.
std::optional<int> RefusedUsage(const tervolt::ui::WindowCommand& command) {
    const auto* usage = std::get_if<tervolt::ui::WindowUsageError>(&command);
    if (!usage)
        return std::nullopt;
    std::cerr << "tervolt: " << usage->reason << "\nTry 'tervolt --help'.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tervolt::ui;
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Texts are given before the display is opened, so they need none.
    if (const auto request = TextRequest(args)) {
        std::cout << (std::holds_alternative<WindowHelp>(*request) ? WindowHelpText()
                                                                   : WindowVersionText());
        return 0;
    }
    // So is a usage error: without a display the toolkit would abort first.
    if (const auto refused = RefusedUsage(ParseWindowArguments(WithoutToolkitOptions(args))))
        return *refused;
    TervoltApplication app(argc, argv);
    // Qt has taken its own options out of argv by now.
    const WindowCommand command =
        ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto refused = RefusedUsage(command))
        return *refused;
    return RunProgram(app, std::get<WindowStart>(command));
}
