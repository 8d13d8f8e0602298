// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console's one wait: until one of its sources stirs (the port has bytes
// or its device went, a key or the end of input came, the watched file may
// have changed), a cancel signal came, or the console's own next deadline
// passed; with no deadline, for as long as it takes, so that a console
// nothing happens to costs nothing. POSIX waits in one poll(), the signal
// handler's pipe among the descriptors. Windows does not wait here: every
// source is ready at once, and the console's loop is paced by the port's
// short read limit, as a console read with a time limit always was.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tervolt::cli {

struct WaitSource {
    // The system's handle to wait on; -1: nothing to wait on.
    std::intptr_t handle = -1;
    // Ready now, whatever the handle says: the wait only looks at the others.
    bool ready = false;
};

// Which of `sources` are ready (or may be: a look at each that is costs
// little), in their order. Ends once one is, once a cancel signal has come,
// or after `timeout` (none: no limit), whichever is first.
std::vector<bool> WaitForAny(std::span<const WaitSource> sources,
                             std::optional<std::chrono::milliseconds> timeout);

// The sooner of two times left; none only when neither is given.
inline std::optional<std::chrono::milliseconds> Sooner(std::optional<std::chrono::milliseconds> a,
                                                       std::optional<std::chrono::milliseconds> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

// The time left until `until`, rounded up so that a wait for it does not end
// before it; none for none.
template <class Clock>
std::optional<std::chrono::milliseconds> TimeLeft(std::optional<typename Clock::time_point> until) {
    if (!until)
        return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace tervolt::cli
