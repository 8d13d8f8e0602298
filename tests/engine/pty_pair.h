// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A bare pseudo-terminal pair for port tests that need the master side to
// themselves: nobody reads it unless the test does, so output piles up, and
// closing it makes the peer vanish at a moment the test chooses.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace tervolt::test {

class PtyPair {
public:
    PtyPair() {
        master.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        if (!master || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        char name[128];
        if (::ptsname_r(master.Get(), name, sizeof name) != 0)
            throw std::runtime_error("ptsname");
        slavePath = name;
    }

    // Bytes the slave side has written and the master not yet read.
    int PendingAtMaster() const {
        int n = 0;
        return ::ioctl(master.Get(), FIONREAD, &n) == 0 ? n : -1;
    }

    void Send(const std::vector<std::uint8_t>& bytes) const {
        if (::write(master.Get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("pty write");
    }

    base::UniqueFd master;
    std::string slavePath;
};

// Milliseconds that `f` took on the steady clock.
template <typename F>
double ElapsedMs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// CPU time this thread has used, in milliseconds: a waiting read must use
// next to none of it.
inline double ThreadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace tervolt::test
