// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A serial port on another machine, named as a URL: "rfc2217://HOST:PORT"
// (Telnet with the serial port control of RFC 2217, as ser2net and labgrid
// serve a board) or "tcp://HOST:PORT" (the bytes as they are, with no line
// control at all). HOST is a name, an IPv4 address or an IPv6 address in
// brackets; PORT is 1 to 65535.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tervolt::serial {

struct NetworkName {
    enum class Kind { Rfc2217, RawTcp };
    Kind kind = Kind::Rfc2217;
    std::string host;  // without the brackets of an IPv6 address
    std::uint16_t port = 0;

    // "rack4:3003", "[::1]:3003": how a message names the server.
    std::string HostAndPort() const;

    friend bool operator==(const NetworkName&, const NetworkName&) = default;
};

// Whether `name` starts as a network port does ("rfc2217://" or "tcp://", in
// any case), well formed or not.
bool IsNetworkSpelling(std::string_view name);

// What a network name says; why not, when it starts as one but is not.
struct NetworkNameReading {
    std::optional<NetworkName> name;
    std::string reason;  // for a name that is no network name: empty
};

// Reads `name`; a name that is not spelled as a network port reads as
// neither a name nor a reason.
NetworkNameReading ReadNetworkName(std::string_view name);

// Whether `name` is a well-formed raw "tcp://" port, which has no line to
// reset a board with.
bool IsRawTcpName(std::string_view name);

}  // namespace tervolt::serial
