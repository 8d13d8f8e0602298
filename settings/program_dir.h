// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How the program's directory text is formed from the current directory on
// each system. Both rules are plain text work, so both are tested anywhere;
// ProgramDirFromCwd() (settings_file.h) applies the one of the system built
// for.

#include <string>

namespace tervolt::settings {

// POSIX: "/" appended, unless the directory is "/" itself.
std::string ProgramDirFromPosixCwd(const std::string& cwd);

// Windows: "\" appended when the text is longer than 3 characters, so that a
// drive root such as "C:\" is used unchanged.
std::string ProgramDirFromWindowsCwd(const std::string& cwd);

}  // namespace tervolt::settings
