// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: Ctrl-C, Ctrl-Break and a closed console window reach a console
// handler, which runs on a thread of its own and only sets the flag. A
// second one, once the first has been taken, ends the program at once, with
// 0 when every board's end command was acknowledged and else the cancel's
// status; the system then closes the port's handle, and the serial drivers
// lower DTR and RTS on close.
#include <windows.h>

#include <atomic>

#include "cli/system/interrupt.h"

namespace tervolt::cli {
namespace {

// A closed console window ends the process when the handler returns (and
// after some seconds in any case): until then the download's own cancel
// path has the time to leave the lines and the port as any cancel does.
constexpr DWORD kCloseGraceMs = 3000;

std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (interrupted.exchange(true))
        ::ExitProcess(static_cast<UINT>(SecondSignalStatus()));
    if (event == CTRL_CLOSE_EVENT)
        ::Sleep(kCloseGraceMs);
    return TRUE;
}

}  // namespace

void InstallInterruptHandlers() {
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool Interrupted() {
    return interrupted.load();
}

}  // namespace tervolt::cli
