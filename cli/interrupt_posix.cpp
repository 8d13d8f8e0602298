// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/interrupt.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>


namespace tervolt::cli {
namespace {

constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by every board's thread, set by the handler: a lock-free atomic is
// both async-signal-safe and free of a data race, where a volatile
// sig_atomic_t is only the first.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The highest descriptor number to look at on the way out.
int lastDescriptor = 1023;

// The serial port is the only terminal this program opens beyond 0, 1 and 2
// (which are never the port: closed ones are taken by /dev/null at start).
// Dropping the modem lines of every descriptor above 2 is therefore exactly
// the port's, and needs nothing but ioctl(), which may be called here; on
// anything that is not a terminal it simply fails.
void DropModemLines() {
    const int lines = TIOCM_DTR | TIOCM_RTS;
    for (int fd = 3; fd <= lastDescriptor; ++fd) (void)::ioctl(fd, TIOCMBIC, &lines);
}

// Async-signal-safe: a lock-free atomic exchange, or ioctl() and _exit().
extern "C" void OnInterrupt(int) {
    const int savedErrno = errno;  // the interrupted call may yet read it
    if (!interrupted.exchange(true)) {
        errno = savedErrno;
        return;
    }
    DropModemLines();
    ::_exit(SecondSignalStatus());
}

}  // namespace

void InstallInterruptHandlers() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lastDescriptor = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536) - 1);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Each cancel signal waits while another one's handler runs.
    for (const int signal : kCancelSignals) sigaddset(&action.sa_mask, signal);
    // No SA_RESTART: a wait in progress may end early, which only makes the
    // cancel come sooner.
    action.sa_flags = 0;
    for (const int signal : kCancelSignals) sigaction(signal, &action, nullptr);
}

bool Interrupted() {
    return interrupted.load();
}

}  // namespace tervolt::cli
