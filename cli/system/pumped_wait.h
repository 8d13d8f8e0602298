// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The reset pulse's wait on a console: the operator's pump runs every few
// milliseconds meanwhile, so a Ctrl-C during the pulse is taken at once.

#include <algorithm>
#include <chrono>
#include <thread>

namespace tervolt::cli {

inline constexpr std::chrono::milliseconds kPumpInterval{10};

// Calls `pump` until `duration` has passed, at least once.
template <class Pump>
void PumpedWait(std::chrono::milliseconds duration, Pump&& pump) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + duration;
    for (;;) {
        pump();
        const auto now = Clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(kPumpInterval, until - now));
    }
}

}  // namespace tervolt::cli
