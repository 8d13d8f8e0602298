// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Ctrl-C (SIGINT), a closed terminal (SIGHUP) and SIGTERM as a request to
// cancel. The handler only sets a flag; the download notices it the next
// time it pumps events, so it ends through its own cancel path and leaves
// the port and lines as any cancel does. A second signal, once the first
// has been taken, ends the program at once for a user who does not want to
// wait, yet not with the target held in reset: DTR and RTS go off first.
// Its exit status is the cancel's, unless every board begun so far has had
// its end command acknowledged: such a chip is fully written, and the
// program says so with 0 however it is ended.

namespace tervolt::cli {

// Installs the handlers (sigaction, no SA_RESTART; on Windows a console
// control handler for Ctrl-C, Ctrl-Break and a closed console window).
void InstallInterruptHandlers();

// Whether a cancel signal has arrived since the handlers were installed.
bool Interrupted();

// A board's download is under way (also one whose job could not be made:
// it can never be acknowledged), and the bootloader acknowledged one
// board's end command. Safe from any board's thread.
void BoardBegun();
void BoardEndAcknowledged();

// What a second signal ends the program with, by the rule above.
// Async-signal-safe: one lock-free atomic load.
int SecondSignalStatus();

}  // namespace tervolt::cli
