// SPDX-License-Identifier: GPL-2.0-or-later
#include <signal.h>
#include <unistd.h>

#include "cli/system/system.h"

namespace tervolt::cli {

bool PrepareStandardOutput() {
    // Once the reader is gone the output is simply lost from then on; a
    // file grown past the file-size limit fails its writes, which are told,
    // instead of ending the program in the middle of the chip.
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace tervolt::cli
