// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/program_dir.h"

namespace tervolt::settings {

std::string ProgramDirFromPosixCwd(const std::string& cwd) {
    // A directory that was removed under us has no name; the file is then
    // looked for relative to wherever the process stands.
    if (cwd.empty())
        return {};
    return cwd == "/" ? cwd : cwd + "/";
}

std::string ProgramDirFromWindowsCwd(const std::string& cwd) {
    return cwd.size() > 3 ? cwd + "\\" : cwd;
}

}  // namespace tervolt::settings
