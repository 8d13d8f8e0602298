// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli: a download from the command line, for Makefiles and CI.

#include <signal.h>
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/options.h"
#include "cli/terminal_columns.h"

int main(int argc, char** argv) {
    // A log reader that goes away must not kill a download halfway through
    // the chip; the output is simply lost from then on.
    ::signal(SIGPIPE, SIG_IGN);
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return tervolt::cli::RunCli(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1,
                                    tervolt::cli::TerminalColumns(STDOUT_FILENO));
    } catch (const std::exception& e) {
        std::cerr << "tervolt-cli: " << e.what() << "\n";
        return tervolt::cli::kExitFailed;
    }
}
