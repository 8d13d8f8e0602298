// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/system/help_words.h"

namespace tervolt::cli {

// Answers with string literals, so the pointers stay valid for the whole run and are never freed.
const char* CancelEventsHelp() {
    return "Ctrl-C, Ctrl-Break, closing the console";
}

const char* DoctorHelp() {
    return "list the COM ports with their drivers and whether\n"
           "another program holds them";
}

}  // namespace tervolt::cli
