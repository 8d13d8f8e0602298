// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the arguments as UTF-16, split by the C run-time's own rules, and
// carried on as UTF-8. (The program is linked with -municode, so that the
// run-time starts wmain.)
#include <filesystem>

#include "base/system_path.h"
#include "cli/program.h"

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(tervolt::base::PathText(std::filesystem::path(argv[i])));
    return tervolt::cli::ProgramMain(args);
}
