// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/system/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "cli/posix/interrupt_wake.h"
#include "serial/open_port_table.h"

namespace tervolt::cli {
namespace {

constexpr int kCancelSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by every board's thread, set by the handler: a lock-free atomic is
// both async-signal-safe and free of a data race, where a volatile
// sig_atomic_t is only the first.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The pipe the handler writes one byte to on the first signal; its read end
// is never read, so it stays readable. Made once, kept for the process.
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Only the ports this program opened, as the port layer records them: a
// terminal or another serial line it inherited keeps its lines as they are.
// ioctl() may be called here.
void DropModemLines(int fd) {
    const int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIC, &lines);
}

// Async-signal-safe: lock-free atomics, write(), ioctl() and _exit().
extern "C" void OnInterrupt(int) {
    const int savedErrno = errno;  // the interrupted call may yet read it
    if (!interrupted.exchange(true)) {
        if (const int wake = wakeWrite.load(); wake >= 0) {
            const ssize_t woken = ::write(wake, "!", 1);
            (void)woken;  // a full pipe is readable already
        }
        errno = savedErrno;
        return;
    }
    serial::ForEachOpenPort(DropModemLines);
    ::_exit(SecondSignalStatus());
}

void MakeWakePipe() {
    if (wakeRead.load() >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wakeWrite.store(ends[1]);
    wakeRead.store(ends[0]);
}

}  // namespace

void InstallInterruptHandlers() {
    MakeWakePipe();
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

int InterruptWakeDescriptor() {
    return wakeRead.load();
}

}  // namespace tervolt::cli
