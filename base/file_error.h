// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A file that could not be read any more (it vanished, became unreadable or
// is locked by a writer), with the run-time's text for the system's error.
// Whoever reads the file decides what that means: the download ends its run
// with it, and the window's default handler shows it in a box.

#include <stdexcept>
#include <string>

namespace tervolt::base {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run-time text for a file error, from the system's errno: "File not
// found", "File access denied", "Disk full", ..., or "I/O error N".
std::string FileErrorText(int error);

}  // namespace tervolt::base
