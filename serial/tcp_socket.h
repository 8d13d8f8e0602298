// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One TCP connection to a serial port server, with every wait bounded: the
// connection is made within a given time, and sends and receives wait for
// the socket no longer than their caller says. Small writes go out at once
// (TCP_NODELAY): the bootloader's stop-and-wait exchanges would otherwise
// wait for delayed acknowledgements, tens of milliseconds each. How a socket
// is made, waited on and named is the system's (BSD sockets, or Winsock).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tervolt::serial {

class TcpSocket {
public:
    using Clock = std::chrono::steady_clock;

    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;
    ~TcpSocket();

    enum class Wait { Ready, TimedOut, Closed };
    // Until bytes can be received (or the peer closed or reset), or
    // `until` has passed; no limit without one.
    Wait WaitReadable(std::optional<Clock::time_point> until);

    // What is waiting, up to `n` bytes, without blocking: a count (0 when
    // nothing is there yet), or nothing once the connection is gone.
    std::optional<std::size_t> Receive(std::uint8_t* buffer, std::size_t n);

    // Sends `n` bytes, waiting for room no later than `deadline` (none: no
    // limit); the count sent. A failure marks the connection gone.
    std::size_t Send(const std::uint8_t* data, std::size_t n,
                     std::optional<Clock::time_point> deadline);

    // The peer closed or reset the connection, or a send failed.
    bool Gone() const { return gone_; }

    // The system's socket, for a wait that covers it beside other things.
    std::intptr_t Handle() const { return handle_; }

private:
    friend struct TcpConnecting;
    explicit TcpSocket(std::intptr_t handle) : handle_(handle) {}

    std::intptr_t handle_;
    bool gone_ = false;
};

// A connection, or why none was made: "Connection refused", "Connection
// timed out", "Name or service not known", ..., the same words on every
// system, and the system's code.
struct TcpConnection {
    std::unique_ptr<TcpSocket> socket;
    std::string reason;
    int error = 0;
    bool resolved = false;  // the host's name led to an address
    std::string address;    // the one that took the connection, as digits
};

// Resolves `host` and connects to `port` on the first address that takes
// the connection, all within `timeout`.
TcpConnection ConnectTcp(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds timeout);

}  // namespace tervolt::serial
