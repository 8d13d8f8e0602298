// SPDX-License-Identifier: GPL-2.0-or-later
// The POSIX serial port. Read limits are built on ppoll() against a monotonic
// clock, because VTIME counts in tenths of a second, too coarse for the 50 ms
// inter-byte limit.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include "base/unique_fd.h"
#include "engine/line_settings.h"
#include "engine/open_port_table.h"
#include "engine/serial_port.h"
#include "engine/termios2_linux.h"

namespace tervolt {

void ApplyRawLine(termios& t) {
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IUCLC | IXON | IXOFF | IXANY | INPCK | IMAXBEL);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // Reads are timed by poll(), so the driver should hand over whatever it has.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

std::optional<speed_t> StandardSpeed(std::uint32_t baud) {
    switch (baud) {
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return std::nullopt;
    }
}

namespace {

using Clock = std::chrono::steady_clock;

timespec ToTimespec(Clock::duration d) {
    if (d < Clock::duration::zero())
        d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

std::chrono::milliseconds Ms(std::uint64_t ms) {
    return std::chrono::milliseconds(ms);
}

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort() = default;
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;
    // The descriptor closes with fd_; its number must leave the table first.
    ~PosixSerialPort() override {
        if (fd_)
            ForgetOpenPort(fd_.Get());
    }

    bool Open(const std::string& device) override {
        Close();
        lastError_ = 0;
        UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!fd)
            return Fail(errno);
        if (!::isatty(fd.Get()))
            return Fail(ENOTTY);
        // TIOCEXCL keeps other non-root openers out; root ignores it, so the
        // advisory lock that terminal programs also take is what tells us
        // the port is already held.
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
            return Fail(errno == EWOULDBLOCK ? EBUSY : errno);
        (void)::ioctl(fd.Get(), TIOCEXCL);
        fd_ = std::move(fd);
        // From here on a second signal drops this port's lines on its way out.
        RecordOpenPort(fd_.Get());
        vanished_ = false;
        haveParameters_ = false;
        timeouts_ = CommTimeouts{};
        return true;
    }

    bool IsOpen() const override { return fd_.Valid(); }

    void Close() override {
        if (!fd_)
            return;
        (void)::ioctl(fd_.Get(), TIOCNXCL);
        ForgetOpenPort(fd_.Get());
        fd_.Reset();  // also drops the flock
    }

    bool ReadParameters() override {
        if (!fd_)
            return false;
        if (::tcgetattr(fd_.Get(), &parameters_) != 0)
            return false;
        haveParameters_ = true;
        return true;
    }

    bool WriteParameters(std::uint32_t baud) override {
        if (!fd_ || !haveParameters_ || baud == 0)
            return false;
        termios t = parameters_;
        ApplyRawLine(t);
        const auto standard = StandardSpeed(baud);
        if (standard) {
            if (::cfsetispeed(&t, *standard) != 0 || ::cfsetospeed(&t, *standard) != 0)
                return false;
            // A separate input speed left by an earlier run at a speed
            // without a constant (BOTHER in CIBAUD) would survive tcsetattr;
            // an empty CIBAUD makes the input speed follow the output speed.
            t.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
        }
        if (::tcsetattr(fd_.Get(), TCSANOW, &t) != 0)
            return false;
        if (!standard && !termios2::SetSpeed(fd_.Get(), baud))
            return false;
        termios2::RequestLowLatency(fd_.Get());
        return true;
    }

    bool SetTimeouts(const CommTimeouts& timeouts) override {
        if (!fd_)
            return false;
        timeouts_ = timeouts;
        return true;
    }

    bool GetTimeouts(CommTimeouts& timeouts) const override {
        if (!fd_)
            return false;
        timeouts = timeouts_;
        return true;
    }

    bool Purge() override { return fd_ && ::tcflush(fd_.Get(), TCIOFLUSH) == 0; }

    void SetDtr(bool on) override { ModemLine(TIOCM_DTR, on); }
    void SetRts(bool on) override { ModemLine(TIOCM_RTS, on); }

    std::size_t Write(const std::uint8_t* data, std::size_t n) override {
        if (!fd_ || n == 0)
            return 0;
        const auto limit = Ms(std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * n +
                              timeouts_.WriteTotalTimeoutConstant);
        const bool bounded = limit.count() != 0;
        const auto deadline = Clock::now() + limit;
        std::size_t done = 0;
        while (done < n) {
            if (bounded && Clock::now() >= deadline)
                break;
            const ssize_t w = ::write(fd_.Get(), data + done, n - done);
            if (w > 0) {
                done += static_cast<std::size_t>(w);
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0 && errno != EAGAIN) {
                vanished_ = true;  // EIO, EPIPE: the device is gone
                break;
            }
            if (!WaitFor(POLLOUT, bounded, deadline))
                break;
        }
        return done;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
        if (!fd_ || n == 0)
            return 0;
        // One deadline for the whole read, fixed when it begins; the interval
        // limit restarts with every byte received, from the first one on.
        const auto total = Ms(std::uint64_t{timeouts_.ReadTotalTimeoutMultiplier} * n +
                              timeouts_.ReadTotalTimeoutConstant);
        const bool hasTotal = total.count() != 0;
        const auto deadline = Clock::now() + total;
        const auto interval = Ms(timeouts_.ReadIntervalTimeout);
        const bool hasInterval = interval.count() != 0;

        std::size_t got = 0;
        Clock::time_point lastByte{};
        while (got < n) {
            std::optional<Clock::time_point> until;
            if (hasTotal)
                until = deadline;
            if (hasInterval && got > 0)
                until = until ? std::min(*until, lastByte + interval) : lastByte + interval;

            pollfd p{fd_.Get(), POLLIN, 0};
            int r = 0;
            if (until) {
                const auto now = Clock::now();
                if (now >= *until)
                    break;
                const timespec ts = ToTimespec(*until - now);
                r = ::ppoll(&p, 1, &ts, nullptr);
            } else {
                r = ::ppoll(&p, 1, nullptr, nullptr);
            }
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (r == 0)
                continue;  // a limit has passed: checked at the top
            if (p.revents & POLLIN) {
                const ssize_t rd = ::read(fd_.Get(), buffer + got, n - got);
                if (rd > 0) {
                    got += static_cast<std::size_t>(rd);
                    lastByte = Clock::now();
                    continue;
                }
                if (rd < 0 && (errno == EAGAIN || errno == EINTR))
                    continue;
                vanished_ = true;  // readable but nothing, or an error: the other side is gone
                break;
            }
            vanished_ = true;  // hung up or in error: nothing more will come
            break;
        }
        return got;
    }

    bool Vanished() const override { return vanished_; }

    int LastError() const override { return lastError_; }

private:
    bool Fail(int error) {
        lastError_ = error;
        return false;
    }

    void ModemLine(int bit, bool on) {
        if (!fd_)
            return;
        (void)::ioctl(fd_.Get(), on ? TIOCMBIS : TIOCMBIC, &bit);
    }

    bool WaitFor(short events, bool bounded, Clock::time_point deadline) {
        for (;;) {
            const auto now = Clock::now();
            if (bounded && now >= deadline)
                return false;
            pollfd p{fd_.Get(), events, 0};
            timespec ts = ToTimespec(deadline - now);
            const int r = ::ppoll(&p, 1, bounded ? &ts : nullptr, nullptr);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return false;
            if (r == 0)
                continue;
            if (p.revents & events)
                return true;
            vanished_ = true;  // hung up or in error
            return false;
        }
    }

    UniqueFd fd_;
    termios parameters_{};
    bool haveParameters_ = false;
    CommTimeouts timeouts_{};
    int lastError_ = 0;
    bool vanished_ = false;
};

}  // namespace

std::unique_ptr<SerialPort> MakePosixSerialPort() {
    return std::make_unique<PosixSerialPort>();
}

std::unique_ptr<SerialPort> MakeSystemSerialPort() {
    return MakePosixSerialPort();
}

}  // namespace tervolt
