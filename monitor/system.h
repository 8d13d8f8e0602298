// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The two calls of the console that each system spells its own way.

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace tervolt::monitor {

// `t` in the local time zone, safe from any thread.
std::tm LocalTime(std::time_t t);

// `path` opened for appending in binary, created when missing; nullptr when
// it cannot be. (A Windows path may hold characters no narrow name can.)
std::FILE* OpenForAppending(const std::filesystem::path& path);

}  // namespace tervolt::monitor
