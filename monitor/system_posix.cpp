// SPDX-License-Identifier: GPL-2.0-or-later
#include "monitor/system.h"

namespace tervolt::monitor {

std::tm LocalTime(std::time_t t) {
    // localtime_r fills this struct, so no static buffer is shared between callers.
    std::tm local{};
    ::localtime_r(&t, &local);
    return local;
}

}  // namespace tervolt::monitor
