// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Errors that escape a download run (the HEX file vanished or became
// unreadable after it was chosen, no timer for a reset pulse). They travel as
// exceptions to the application's default handler, which shows them in an
// error box; the run's own clean-up happens on the way out.

#include <stdexcept>
#include <string>

namespace tervolt {

class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The run-time text for a file error, from the system's errno: "File not
// found", "File access denied", "Disk full", ..., or "I/O error N".
std::string FileErrorText(int error);

// The text of the application's error box: the error's text, with a "."
// added when it is not empty and its last character sorts above "." (so after
// a letter or digit, not after "!", ")", a blank or "." itself).
std::string ErrorBoxText(const std::string& what);

}  // namespace tervolt
