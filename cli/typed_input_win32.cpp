// SPDX-License-Identifier: GPL-2.0-or-later
#include <io.h>

#include "cli/typed_input.h"

namespace tervolt::cli {

bool IsTypingTerminal(int in) {
    return ::_isatty(in) != 0;
}

bool ReadTypedLine(int in, const std::function<bool()>& interrupted, std::string& line) {
    line.clear();
    for (;;) {
        if (interrupted && interrupted())
            return false;
        // A console read returns with nothing when Ctrl-C is pressed, which
        // ends the wait here as the interrupt flag then says.
        char c = 0;
        const int n = ::_read(in, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

}  // namespace tervolt::cli
