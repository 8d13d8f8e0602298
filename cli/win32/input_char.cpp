// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: a console read in line mode returns nothing once Ctrl-C is
// pressed, and a pipe simply delivers or ends, so the read may block.
#include <io.h>

#include "cli/system/system.h"

namespace tervolt::cli {

InputStep ReadInputChar(int fd, char& c) {
    return ::_read(fd, &c, 1) == 1 ? InputStep::Char : InputStep::Closed;
}

}  // namespace tervolt::cli
