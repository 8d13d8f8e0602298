// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Waits for something another process or thread brings about, looking every
// 10 ms: true once `done` says so, false when `timeout` ran out first.

#include <chrono>
#include <functional>
#include <thread>

namespace tervolt::test {

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tervolt::test
