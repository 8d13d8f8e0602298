// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The standard output as the command line finds it.

namespace tervolt::cli {

// Makes the standard output safe for a long run (a reader that goes away
// must not end a download halfway through the chip) and says whether a
// progress bar can be drawn there: on a terminal, or on a Windows console
// that takes virtual-terminal sequences. Elsewhere plain lines are written.
bool PrepareStandardOutput();

}  // namespace tervolt::cli
