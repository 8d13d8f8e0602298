// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How a path is cut into its directory and name on each system. Both rules
// are plain text work, so both are tested anywhere; NamePart() and
// DirectoryPart() (settings_file.h) apply the one of the system built for.

#include <string>

namespace tervolt::settings {

// POSIX: the name follows the last "/"; that "/" leaves the directory
// unless it is the root or part of a "//".
std::string PosixNamePart(const std::string& path);
std::string PosixDirectoryPart(const std::string& path);

// Windows: "\" and "/" both separate, and a drive's ":" ends its prefix, so
// the name follows the last of the three. The directory keeps a last ":"
// ("C:name" is in the drive's current folder) and keeps a last separator
// that closes a root: "\", "C:\" and "\\server\share\" stay whole, as does
// one doubled ("a\\").
std::string WindowsNamePart(const std::string& path);
std::string WindowsDirectoryPart(const std::string& path);

}  // namespace tervolt::settings
