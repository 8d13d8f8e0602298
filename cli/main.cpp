// tervolt-cli: a download from the command line, for Makefiles and CI.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return tervolt::cli::RunCli(args, std::cout, std::cerr, ::isatty(STDOUT_FILENO) == 1);
}
