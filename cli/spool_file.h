// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A scratch file in the system's temporary directory, read back and gone
// once closed. (The C library's tmpfile() of Windows puts its file in the
// root of the current drive, which an ordinary user may not write.)

#include <cstdio>

namespace tervolt::cli {

// Opened for writing and reading; nullptr when none can be had.
std::FILE* OpenSpoolFile();

}  // namespace tervolt::cli
