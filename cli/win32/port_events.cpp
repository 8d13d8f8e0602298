// SPDX-License-Identifier: GPL-2.0-or-later
// Windows tells of new ports only through window messages, which a console
// program has none of: the jig reads the list again after each pause.

#include <thread>

#include "cli/jig/platform.h"

namespace tervolt::cli {

bool WaitForPortEvent(int, std::chrono::milliseconds timeout) {
    std::this_thread::sleep_for(timeout);
    return false;
}

bool NodeReady(const std::string&) {
    // A COM port listed by the system is there to be opened; one another
    // program holds fails the open and is told as such.
    return true;
}

}  // namespace tervolt::cli
