// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Ctrl-C (SIGINT) and SIGTERM as a request to cancel. The handler only sets
// a flag; the download notices it the next time it pumps events, so it ends
// through its own cancel path and leaves the port and lines as any cancel
// does. A second signal, once the first has been taken, ends the program at
// once in the ordinary way, for a user who does not want to wait.

namespace tervolt::cli {

// Installs the handlers (sigaction with SA_RESETHAND, or a console control
// handler on Windows).
void InstallInterruptHandlers();

// Whether a cancel signal has arrived since the handlers were installed.
bool Interrupted();

}  // namespace tervolt::cli
