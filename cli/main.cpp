// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli: a download from the command line, for Makefiles and CI.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
    const bool outIsTerminal = tervolt::cli::PrepareStandardOutput();
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return tervolt::cli::RunCli(args, std::cout, std::cerr, outIsTerminal);
    } catch (const std::exception& e) {
        std::cerr << "tervolt-cli: " << e.what() << "\n";
        return tervolt::cli::kExitFailed;
    }
}
