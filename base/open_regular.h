// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Opens a name for reading only when it leads to a regular file, and never
// opens anything else, not even for a moment: a FIFO opened for reading
// lets a writer waiting on it go ahead, and a device's open can act on the
// device (a serial port raises its lines). Looking at the name first and
// opening it after leaves a moment in which something else can be put
// there; the system's own way to look at what a name leads to without
// opening it closes that gap.

#include <string>

namespace tervolt::base {

// A descriptor for reading, or -1: with errno 0 when the name leads to
// something other than a regular file, with errno set when it fails.
int OpenRegularFile(const std::string& path);

}  // namespace tervolt::base
