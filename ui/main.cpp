// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt: writes an Intel HEX file into a PIC through its serial bootloader.

#include <iostream>
#include <string>
#include <vector>

#include "ui/program.h"
#include "ui/tervolt_application.h"
#include "ui/window_arguments.h"

int main(int argc, char** argv) {
    using namespace tervolt::ui;
    // Texts are given before the display is opened, so they need none.
    if (const auto request = TextRequest(std::vector<std::string>(argv + 1, argv + argc))) {
        std::cout << (std::holds_alternative<WindowHelp>(*request) ? WindowHelpText()
                                                                   : WindowVersionText());
        return 0;
    }
    TervoltApplication app(argc, argv);
    // Qt has taken its own options out of argv by now.
    const WindowCommand command =
        ParseWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto* usage = std::get_if<WindowUsageError>(&command)) {
        std::cerr << "tervolt: " << usage->reason << "\nTry 'tervolt --help'.\n";
        return 2;
    }
    return RunProgram(app, std::get<WindowStart>(command));
}
