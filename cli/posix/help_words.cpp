// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/system/help_words.h"

namespace tervolt::cli {

// Supplies the help text's POSIX wording; the strings are literals, so the pointers stay valid for
// the whole run.
const char* CancelEventsHelp() {
    return "Ctrl-C, SIGTERM, SIGHUP";
}

const char* DoctorHelp() {
    return "check this machine for what keeps a download from\n"
           "its board (groups, ModemManager, brltty, busy\n"
           "ports, FTDI latency, udev rule) and name the fixes";
}

}  // namespace tervolt::cli
