// SPDX-License-Identifier: GPL-2.0-or-later
#include "monitor/system.h"

namespace tervolt::monitor {

// Gives the monitor local time through localtime_s, which takes the result first, and binary
// appending through a wide path.
std::tm LocalTime(std::time_t t) {
    std::tm local{};
    ::localtime_s(&local, &t);
    return local;
}

std::FILE* OpenForAppending(const std::filesystem::path& path) {
    return ::_wfopen(path.c_str(), L"ab");
}

}  // namespace tervolt::monitor
