// SPDX-License-Identifier: GPL-2.0-or-later
// A test bed's preload for a serial port server (ser2net) that serves a
// pseudo-terminal: a pty refuses the modem-line calls (TIOCMGET, TIOCMSET,
// TIOCMBIS, TIOCMBIC fail with ENOTTY), and the server then never answers
// the client's SET-CONTROL. Here those calls succeed on a pty, the lines are
// kept as a real UART would keep them, and every change of DTR or RTS is
// written as a line "DTR 1" or "RTS 0" to the file named by
// TERVOLT_MODEM_LINES (a FIFO the virtual target's test reads), so the
// target sees the host's reset line as a board would. Every other call goes
// to the system unchanged.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);

// Unix 98 pseudo-terminal slaves.
bool IsPty(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned major = ::major(st.st_rdev);
    return major >= 136 && major <= 143;
}

std::atomic<int> lines{0};
std::atomic<int> sink{-1};

int Sink() {
    int fd = sink.load();
    if (fd >= 0)
        return fd;
    const char* path = std::getenv("TERVOLT_MODEM_LINES");
    if (!path)
        return -1;
    fd = ::open(path, O_WRONLY | O_CLOEXEC);
    int expected = -1;
    if (!sink.compare_exchange_strong(expected, fd)) {
        ::close(fd);
        return expected;
    }
    return fd;
}

void Tell(const char* name, bool on) {
    const int fd = Sink();
    if (fd < 0)
        return;
    char text[16];
    const std::size_t length = std::strlen(name);
    std::memcpy(text, name, length);
    text[length] = ' ';
    text[length + 1] = on ? '1' : '0';
    text[length + 2] = '\n';
    (void)!::write(fd, text, length + 3);
}

// Moves the lines to `now`, telling each one that changed; DTR first, as
// no order is given for a change of both.
void Set(int now) {
    const int before = lines.exchange(now);
    if ((before ^ now) & TIOCM_DTR)
        Tell("DTR", (now & TIOCM_DTR) != 0);
    if ((before ^ now) & TIOCM_RTS)
        Tell("RTS", (now & TIOCM_RTS) != 0);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    static const auto system = reinterpret_cast<IoctlFunction>(::dlsym(RTLD_NEXT, "ioctl"));
    const bool modem =
        request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (!modem || !IsPty(fd))
        return system(fd, request, argument);
    int* bits = static_cast<int*>(argument);
    switch (request) {
        case TIOCMGET:
            // DSR and CD on, as a board that is powered and plugged in.
            *bits = lines.load() | TIOCM_DSR | TIOCM_CD;
            break;
        case TIOCMSET:
            Set(*bits & (TIOCM_DTR | TIOCM_RTS));
            break;
        case TIOCMBIS:
            Set(lines.load() | (*bits & (TIOCM_DTR | TIOCM_RTS)));
            break;
        case TIOCMBIC:
            Set(lines.load() & ~(*bits & (TIOCM_DTR | TIOCM_RTS)));
            break;
        default:
            break;
    }
    return 0;
}
