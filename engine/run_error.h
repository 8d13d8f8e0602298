// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Errors that escape a download run (the HEX file vanished or became
// unreadable after it was chosen, no timer for a reset pulse). They travel as
// exceptions to the application's default handler, which shows them in an
// error box; the run's own clean-up happens on the way out. A FileError from
// the HEX file's reading becomes one, with the same text.

#include <stdexcept>
#include <string>

#include "base/file_error.h"

namespace tervolt::engine {

class RunError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of the application's error box: the error's text, with a "."
// added when it is not empty and its last character sorts above "." (so after
// a letter or digit, not after "!", ")", a blank or "." itself).
std::string ErrorBoxText(const std::string& what);

}  // namespace tervolt::engine
