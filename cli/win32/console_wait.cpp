// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: no wait. A COM port's handle, console input and a directory's
// changes would need one WaitForMultipleObjects over overlapped reads of
// each; until then every source is ready at once, and the console's loop is
// paced by the port's short read limit.
#include "cli/system/console_wait.h"

namespace tervolt::cli {

std::vector<bool> WaitForAny(std::span<const WaitSource> sources,
                             std::optional<std::chrono::milliseconds>) {
    return std::vector<bool>(sources.size(), true);
}

}  // namespace tervolt::cli
