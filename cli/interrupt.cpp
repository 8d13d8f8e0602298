// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/interrupt.h"

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace tervolt::cli {
namespace {

// Read by every board's thread, set by the handler: a lock-free atomic is
// both async-signal-safe and free of a data race, where a volatile
// sig_atomic_t is only the first.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    const int savedErrno = errno;  // the interrupted call may yet read it
    interrupted.store(true);
    errno = savedErrno;
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress may end early, which only makes the
    // cancel come sooner. The handler falls back to the default after its
    // first signal, so a second Ctrl-C ends the program.
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // 0x80000000: same bits in an int
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
    return interrupted.load();
}

}  // namespace tervolt::cli
