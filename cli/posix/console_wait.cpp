// SPDX-License-Identifier: GPL-2.0-or-later
// One poll() over the console's descriptors and the signal handler's pipe.
#include "cli/system/console_wait.h"

#include <poll.h>

#include <algorithm>
#include <climits>

#include "cli/posix/interrupt_wake.h"

namespace tervolt::cli {
namespace {

int PollTimeout(std::optional<std::chrono::milliseconds> timeout) {
    if (!timeout)
        return -1;
    return static_cast<int>(
        std::clamp<std::chrono::milliseconds::rep>(timeout->count(), 0, INT_MAX));
}

}  // namespace

std::vector<bool> WaitForAny(std::span<const WaitSource> sources,
                             std::optional<std::chrono::milliseconds> timeout) {
    std::vector<pollfd> watched;
    watched.reserve(sources.size() + 1);
    bool readyNow = false;
    for (const WaitSource& source : sources) {
        readyNow = readyNow || source.ready;
        if (source.handle >= 0)
            watched.push_back({static_cast<int>(source.handle), POLLIN, 0});
    }
    if (const int wake = InterruptWakeDescriptor(); wake >= 0)
        watched.push_back({wake, POLLIN, 0});
    // An interrupted poll() leaves every revents 0: the caller looks at the
    // cancel flag, and waits again.
    if (::poll(watched.data(), watched.size(), readyNow ? 0 : PollTimeout(timeout)) < 0)
        for (pollfd& p : watched) p.revents = 0;
    std::vector<bool> ready;
    ready.reserve(sources.size());
    std::size_t at = 0;
    for (const WaitSource& source : sources) {
        const bool stirred = source.handle >= 0 && watched[at++].revents != 0;
        ready.push_back(source.ready || stirred);
    }
    return ready;
}

}  // namespace tervolt::cli
