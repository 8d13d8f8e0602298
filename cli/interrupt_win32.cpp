// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: Ctrl-C and Ctrl-Break reach a console handler, which runs on a
// thread of its own and only sets the flag. A second one, once the first has
// been taken, is passed on to the default handler, which ends the program.
#include <windows.h>

#include <atomic>

#include "cli/interrupt.h"

namespace tervolt::cli {
namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

void InstallInterruptHandlers() {
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() {
    return interrupted.load();
}

}  // namespace tervolt::cli
