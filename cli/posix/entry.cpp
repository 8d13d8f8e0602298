// SPDX-License-Identifier: GPL-2.0-or-later
// POSIX: the arguments are the bytes the caller gave.
#include "cli/program.h"

int main(int argc, char** argv) {
    return tervolt::cli::ProgramMain(std::vector<std::string>(argv + 1, argv + argc));
}
