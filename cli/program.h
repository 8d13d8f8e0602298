// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// tervolt-cli's body, started by each system's entry point with the
// program's arguments (after its own name) as UTF-8 text: POSIX's main()
// takes them as the bytes they are (cli/posix/entry.cpp); Windows's wmain()
// reads them as UTF-16 (cli/win32/entry.cpp), since the narrow arguments of
// main() come through the ANSI code page, which silently puts "O" for "Ω"
// and so would write a file other than the one named.

#include <string>
#include <vector>

namespace tervolt::cli {

int ProgramMain(const std::vector<std::string>& args);

}  // namespace tervolt::cli
