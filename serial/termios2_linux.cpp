// SPDX-License-Identifier: GPL-2.0-or-later
#include "serial/termios2_linux.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace tervolt::serial::termios2 {

bool SetSpeed(int fd, std::uint32_t baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    t.c_cflag |= BOTHER;
    t.c_cflag &= ~(static_cast<tcflag_t>(CBAUD) << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    return ioctl(fd, TCSETS2, &t) == 0;
}

bool GetSpeed(int fd, std::uint32_t& inBaud, std::uint32_t& outBaud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    inBaud = t.c_ispeed;
    outBaud = t.c_ospeed;
    return true;
}

void RequestLowLatency(int fd) {
    struct serial_struct s {};
    if (ioctl(fd, TIOCGSERIAL, &s) != 0)
        return;
    if (s.flags & static_cast<int>(ASYNC_LOW_LATENCY))  // bit 13 fits an int
        return;
    s.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &s);
}

}  // namespace tervolt::serial::termios2
