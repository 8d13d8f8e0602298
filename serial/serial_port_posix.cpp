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
#include "serial/line_settings.h"
#include "serial/open_port_table.h"
#include "serial/serial_port.h"
#include "serial/termios2_linux.h"

namespace tervolt::serial {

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
        base::UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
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
        const ReadLimits limits = LimitsOf(n);
        std::size_t got = 0;
        Clock::time_point lastByte{};
        while (got < n) {
            const auto until = limits.Until(got, lastByte);
            const Wait wait = WaitReadable(until);
            if (wait == Wait::Again)
                continue;  // a limit may have passed: checked before the next wait
            if (wait == Wait::Over)
                break;
            const auto received = ReadAvailable(buffer + got, n - got);
            if (!received)
                break;
            if (*received > 0) {
                got += *received;
                lastByte = Clock::now();
            }
        }
        return got;
    }

    bool Vanished() const override { return vanished_; }

    ReadWaitable Waitable() const override { return {fd_ ? std::intptr_t{fd_.Get()} : -1, false}; }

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

    // The limits of one read. One deadline for the whole read, fixed when
    // it begins; the interval limit restarts with every byte received, from
    // the first one on.
    struct ReadLimits {
        std::optional<Clock::time_point> deadline;
        std::optional<Clock::duration> interval;

        // When the wait for more bytes ends, if ever.
        std::optional<Clock::time_point> Until(std::size_t got, Clock::time_point lastByte) const {
            std::optional<Clock::time_point> until = deadline;
            if (interval && got > 0)
                until = until ? std::min(*until, lastByte + *interval) : lastByte + *interval;
            return until;
        }
    };

    ReadLimits LimitsOf(std::size_t n) const {
        ReadLimits limits;
        const auto total = Ms(std::uint64_t{timeouts_.ReadTotalTimeoutMultiplier} * n +
                              timeouts_.ReadTotalTimeoutConstant);
        if (total.count() != 0)
            limits.deadline = Clock::now() + total;
        const auto interval = Ms(timeouts_.ReadIntervalTimeout);
        if (interval.count() != 0)
            limits.interval = interval;
        return limits;
    }

    enum class Wait {
        Ready,  // bytes to read
        Again,  // interrupted, or the wait ran out: look at the limits again
        Over,   // a limit has passed, or nothing more will come
    };

    Wait WaitReadable(std::optional<Clock::time_point> until) {
        pollfd p{fd_.Get(), POLLIN, 0};
        int r = 0;
        if (until) {
            const auto now = Clock::now();
            if (now >= *until)
                return Wait::Over;
            const timespec ts = ToTimespec(*until - now);
            r = ::ppoll(&p, 1, &ts, nullptr);
        } else {
            r = ::ppoll(&p, 1, nullptr, nullptr);
        }
        if (r < 0)
            return errno == EINTR ? Wait::Again : Wait::Over;
        if (r == 0)
            return Wait::Again;
        if (p.revents & POLLIN)
            return Wait::Ready;
        vanished_ = true;  // hung up or in error: nothing more will come
        return Wait::Over;
    }

    // What one read() of a readable port gave: a count, zero when it was
    // interrupted, or nothing when the other side is gone.
    std::optional<std::size_t> ReadAvailable(std::uint8_t* buffer, std::size_t n) {
        const ssize_t rd = ::read(fd_.Get(), buffer, n);
        if (rd > 0)
            return static_cast<std::size_t>(rd);
        if (rd < 0 && (errno == EAGAIN || errno == EINTR))
            return 0;
        vanished_ = true;  // readable but nothing, or an error: the other side is gone
        return std::nullopt;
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

    base::UniqueFd fd_;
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

std::unique_ptr<SerialPort> MakeDevicePort() {
    return MakePosixSerialPort();
}

}  // namespace tervolt::serial
