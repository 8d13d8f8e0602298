// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The call of the console that each system spells its own way.

#include <ctime>

namespace tervolt::monitor {

// `t` in the local time zone, safe from any thread.
std::tm LocalTime(std::time_t t);

}  // namespace tervolt::monitor
