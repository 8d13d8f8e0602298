// SPDX-License-Identifier: GPL-2.0-or-later
// Winsock: a non-blocking socket, connect() waited for with select() (WSAPoll
// misses a failed connect on some versions of Windows), and the same words
// for a failure as on other systems. The host's name goes to the resolver
// as UTF-16, as every other name the program gives the system, since the
// narrow call would read it in the ANSI code page.

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "base/system_path_win32.h"
#include "serial/tcp_socket.h"

namespace tervolt::serial {
namespace {

using Clock = TcpSocket::Clock;

// Winsock is started once for the program and left running to its end.
void StartWinsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data{};
        (void)::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

std::string NumericAddress(const ADDRINFOW& a) {
    char text[NI_MAXHOST] = {};
    if (::getnameinfo(a.ai_addr, static_cast<socklen_t>(a.ai_addrlen), text, sizeof text, nullptr,
                      0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

SOCKET Socket(std::intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

timeval TimevalUntil(Clock::time_point until) {
    const auto left =
        std::max(std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()),
                 std::chrono::microseconds::zero());
    return timeval{static_cast<long>(left.count() / 1000000),
                   static_cast<long>(left.count() % 1000000)};
}

std::string ErrorText(int error) {
    switch (error) {
        case WSAECONNREFUSED:
            return "Connection refused";
        case WSAETIMEDOUT:
            return "Connection timed out";
        case WSAEHOSTUNREACH:
            return "No route to host";
        case WSAENETUNREACH:
            return "Network is unreachable";
        case WSAECONNRESET:
            return "Connection reset by peer";
        default:
            return "Winsock error " + std::to_string(error);
    }
}

// Waits on one socket with select(); >0 ready, 0 timed out, <0 failed.
int Select(SOCKET s, bool write, std::optional<Clock::time_point> until, bool* failed = nullptr) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set errors;
    FD_ZERO(&errors);
    FD_SET(s, &errors);
    timeval tv{};
    if (until)
        tv = TimevalUntil(*until);
    const int r =
        ::select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, until ? &tv : nullptr);
    if (failed)
        *failed = r > 0 && FD_ISSET(s, &errors);
    return r;
}

}  // namespace

struct TcpConnecting {
    static std::unique_ptr<TcpSocket> Make(SOCKET s) {
        return std::unique_ptr<TcpSocket>(new TcpSocket(static_cast<std::intptr_t>(s)));
    }
};

TcpSocket::~TcpSocket() {
    ::closesocket(Socket(handle_));
}

TcpSocket::Wait TcpSocket::WaitReadable(std::optional<Clock::time_point> until) {
    if (gone_)
        return Wait::Closed;
    const int r = Select(Socket(handle_), false, until);
    if (r < 0) {
        gone_ = true;
        return Wait::Closed;
    }
    if (r == 0)
        return until && Clock::now() >= *until ? Wait::TimedOut : Wait::Ready;
    return Wait::Ready;
}

std::optional<std::size_t> TcpSocket::Receive(std::uint8_t* buffer, std::size_t n) {
    if (gone_)
        return std::nullopt;
    const int r = ::recv(Socket(handle_), reinterpret_cast<char*>(buffer),
                         static_cast<int>(std::min<std::size_t>(n, 1 << 20)), 0);
    if (r > 0)
        return static_cast<std::size_t>(r);
    if (r < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK)
        return 0;
    gone_ = true;
    return std::nullopt;
}

std::size_t TcpSocket::Send(const std::uint8_t* data, std::size_t n,
                            std::optional<Clock::time_point> deadline) {
    std::size_t done = 0;
    while (done < n && !gone_) {
        const int w = ::send(Socket(handle_), reinterpret_cast<const char*>(data + done),
                             static_cast<int>(std::min<std::size_t>(n - done, 1 << 20)), 0);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK) {
            gone_ = true;
            break;
        }
        if (deadline && Clock::now() >= *deadline)
            break;
        bool failed = false;
        if (Select(Socket(handle_), true, deadline, &failed) < 0 || failed) {
            gone_ = true;
            break;
        }
    }
    return done;
}

TcpConnection ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds timeout) {
    StartWinsock();
    const auto deadline = Clock::now() + timeout;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    const int resolved =
        ::GetAddrInfoW(base::WideName(host).c_str(), std::to_wstring(port).c_str(), &hints, &found);
    if (resolved != 0)
        return {nullptr,
                resolved == WSAHOST_NOT_FOUND || resolved == WSANO_DATA
                    ? "Name or service not known"
                    : ErrorText(resolved),
                resolved,
                false,
                {}};
    int error = WSAETIMEDOUT;
    for (const ADDRINFOW* a = found; a; a = a->ai_next) {
        const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            error = ::WSAGetLastError();
            continue;
        }
        u_long nonBlocking = 1;
        (void)::ioctlsocket(s, FIONBIO, &nonBlocking);
        const BOOL one = TRUE;
        (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                           sizeof one);
        error = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0
                    ? 0
                    : ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            bool failed = false;
            const int r = Select(s, true, deadline, &failed);
            int soError = 0;
            int length = sizeof soError;
            (void)::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length);
            error = r == 0 ? WSAETIMEDOUT : r < 0 ? ::WSAGetLastError() : soError;
            if (r > 0 && failed && error == 0)
                error = WSAECONNREFUSED;
        }
        if (error == 0) {
            std::string address = NumericAddress(*a);
            ::FreeAddrInfoW(found);
            return {TcpConnecting::Make(s), {}, 0, true, std::move(address)};
        }
        ::closesocket(s);
        if (Clock::now() >= deadline)
            break;
    }
    ::FreeAddrInfoW(found);
    return {nullptr, ErrorText(error), error, true, {}};
}

}  // namespace tervolt::serial
