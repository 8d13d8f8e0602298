// SPDX-License-Identifier: GPL-2.0-or-later
// BSD sockets: a non-blocking socket, connect() waited for with poll() and
// its result read through SO_ERROR, so that a host that never answers costs
// no more than the timeout given.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "serial/tcp_socket.h"

namespace tervolt::serial {
namespace {

using Clock = TcpSocket::Clock;

int PollTimeout(std::optional<Clock::time_point> until) {
    if (!until)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

std::string ErrorText(int error) {
    switch (error) {
        case ECONNREFUSED:
            return "Connection refused";
        case ETIMEDOUT:
            return "Connection timed out";
        default:
            return std::strerror(error);
    }
}

// Waits for a non-blocking connect() to end; 0 or the error it ended with.
int AwaitConnect(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, PollTimeout(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return errno;
        if (r == 0)
            return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        return error;
    }
}

std::string NumericAddress(const addrinfo& a) {
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(a.ai_addr, a.ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

}  // namespace

struct TcpConnecting {
    static std::unique_ptr<TcpSocket> Make(base::UniqueFd fd) {
        return std::unique_ptr<TcpSocket>(new TcpSocket(fd.Release()));
    }
};

TcpSocket::~TcpSocket() {
    ::close(static_cast<int>(handle_));
}

TcpSocket::Wait TcpSocket::WaitReadable(std::optional<Clock::time_point> until) {
    if (gone_)
        return Wait::Closed;
    for (;;) {
        pollfd p{static_cast<int>(handle_), POLLIN, 0};
        const int r = ::poll(&p, 1, PollTimeout(until));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            gone_ = true;
            return Wait::Closed;
        }
        if (r == 0)
            return until && Clock::now() >= *until ? Wait::TimedOut : Wait::Ready;
        // A hang-up still leaves what was sent before it to be received.
        return Wait::Ready;
    }
}

std::optional<std::size_t> TcpSocket::Receive(std::uint8_t* buffer, std::size_t n) {
    if (gone_)
        return std::nullopt;
    for (;;) {
        const ssize_t r = ::recv(static_cast<int>(handle_), buffer, n, MSG_DONTWAIT);
        if (r > 0) {
            // A server that writes a reply in two pieces without
            // TCP_NODELAY holds the second until the first is acknowledged;
            // an acknowledgement sent at once, not delayed, keeps that from
            // adding tens of milliseconds to each exchange. The system turns
            // quick acknowledgements off again by itself, so it is asked
            // after every receive.
            const int one = 1;
            (void)::setsockopt(static_cast<int>(handle_), IPPROTO_TCP, TCP_QUICKACK, &one,
                               sizeof one);
            return static_cast<std::size_t>(r);
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        gone_ = true;  // closed by the peer, or reset
        return std::nullopt;
    }
}

std::size_t TcpSocket::Send(const std::uint8_t* data, std::size_t n,
                            std::optional<Clock::time_point> deadline) {
    std::size_t done = 0;
    while (done < n && !gone_) {
        const ssize_t w =
            ::send(static_cast<int>(handle_), data + done, n - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            gone_ = true;  // EPIPE, ECONNRESET: the server is gone
            break;
        }
        if (deadline && Clock::now() >= *deadline)
            break;
        pollfd p{static_cast<int>(handle_), POLLOUT, 0};
        if (::poll(&p, 1, PollTimeout(deadline)) < 0 && errno != EINTR) {
            gone_ = true;
            break;
        }
        if (p.revents & (POLLERR | POLLHUP)) {
            gone_ = true;
            break;
        }
    }
    return done;
}

TcpConnection ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        const bool noName =
            resolved == EAI_NONAME || resolved == EAI_NODATA || resolved == EAI_FAIL;
        return {nullptr, noName ? "Name or service not known" : ::gai_strerror(resolved), resolved,
                false, {}};
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    int error = ETIMEDOUT;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        base::UniqueFd fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            error = errno;
            continue;
        }
        const int one = 1;
        (void)::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        error = ::connect(fd.Get(), a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS)
            error = AwaitConnect(fd.Get(), deadline);
        if (error == 0)
            return {TcpConnecting::Make(std::move(fd)), {}, 0, true, NumericAddress(*a)};
        if (Clock::now() >= deadline)
            break;
    }
    return {nullptr, ErrorText(error), error, true, {}};
}

}  // namespace tervolt::serial
