// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One character of the operator's answer, read so that a Ctrl-C can end the
// wait: POSIX waits in short steps (a blocked read would only be
// restarted); a Windows console read ends by itself on Ctrl-C.

namespace tervolt::cli {

enum class InputStep {
    Char,     // `c` holds the next character
    Nothing,  // nothing yet: look at the cancel flag and ask again
    Closed,   // end of input, or an error
};

InputStep ReadInputChar(int fd, char& c);

}  // namespace tervolt::cli
