// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file's name as the program carries it, and the form in which it reaches
// the system. Inside the program a name is text: UTF-8 wherever it was typed,
// chosen in a dialog or given on a command line. POSIX takes those bytes as
// they are. Windows names files in UTF-16, and a narrow name handed to it
// goes through the ANSI code page, which puts a look-alike in place of a
// character it lacks ("Ωmega.hex" opens "Omega.hex") or reads UTF-8 bytes
// one by one ("Müller.hex" becomes "MÃ¼ller.hex"); so every name that
// reaches the system, through std::filesystem, a stream or a C file, goes
// through here, and the Windows files use the UTF-16 forms of
// base/system_path_win32.h.

#include <cstdio>
#include <filesystem>
#include <string>

namespace tervolt::base {

// The system's form of `path`, for std::filesystem and the file streams.
std::filesystem::path SystemPath(const std::string& path);

// The program's text for a path the system gave. A character no text can
// hold (a lone UTF-16 surrogate, which Windows allows in a name) becomes
// U+FFFD.
std::string PathText(const std::filesystem::path& path);

// std::fopen, by the program's text for the name.
std::FILE* OpenFile(const std::string& path, const char* mode);

// `path` made absolute against the working directory and normalised by the
// system's rules ("." and ".." resolved, and on Windows "/" as "\"); the
// path as it stands when the system cannot say.
std::string FullPath(const std::string& path);

}  // namespace tervolt::base
