// SPDX-License-Identifier: GPL-2.0-or-later
#include <signal.h>
#include <unistd.h>

#include "cli/console.h"

namespace tervolt::cli {

bool PrepareStandardOutput() {
    // Once the reader is gone the output is simply lost from then on.
    ::signal(SIGPIPE, SIG_IGN);
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace tervolt::cli
