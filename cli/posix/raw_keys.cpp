// SPDX-License-Identifier: GPL-2.0-or-later
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "cli/system/system.h"

namespace tervolt::cli {

struct RawKeys::Saved {
    int fd;
    termios settings;
};

bool IsTerminalInput(int fd) {
    return ::isatty(fd) == 1;
}

// Keys unbuffered, unechoed and uninterpreted (Ctrl-C, Ctrl-Z, Ctrl-S, and
// Enter as CR); the output side is left alone, so the program's LF still
// starts a new line on the screen.
RawKeys::RawKeys(int fd) {
    termios settings{};
    if (::isatty(fd) != 1 || ::tcgetattr(fd, &settings) != 0)
        return;
    saved_ = std::make_unique<Saved>(Saved{fd, settings});
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        saved_.reset();
}

RawKeys::~RawKeys() {
    if (saved_)
        (void)::tcsetattr(saved_->fd, TCSANOW, &saved_->settings);
}

std::ptrdiff_t ReadWaitingInput(int fd, char* buffer, std::size_t n) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    const ssize_t got = ::read(fd, buffer, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return 0;
    return got <= 0 ? -1 : got;
}

}  // namespace tervolt::cli
