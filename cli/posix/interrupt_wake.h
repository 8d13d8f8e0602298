// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A descriptor that turns readable once a cancel signal has come, and stays
// so: a poll() that watches it ends on the signal even when the signal came
// just before the poll began, where EINTR alone would leave it waiting.

namespace tervolt::cli {

// The read end of the signal handler's pipe; -1 before the handlers are
// installed.
int InterruptWakeDescriptor();

}  // namespace tervolt::cli
