// SPDX-License-Identifier: GPL-2.0-or-later
#include "serial/network_name.h"

#include <cctype>

namespace tervolt::serial {
namespace {

constexpr std::string_view kRfc2217Scheme = "rfc2217://";
constexpr std::string_view kTcpScheme = "tcp://";

// `head` must be in lower case, since only `text` is folded.
bool StartsWithIgnoringCase(std::string_view text, std::string_view head) {
    if (text.size() < head.size())
        return false;
    for (std::size_t i = 0; i < head.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != head[i])
            return false;
    }
    return true;
}

std::optional<std::uint16_t> PortNumber(std::string_view digits) {
    // Five digits at most keep the value within 99999, so it cannot overflow; "03003" still reads
    // as 3003.
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool PlainHost(std::string_view host) {
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '-' && c != '.' && c != '_')
            return false;
    }
    return !host.empty();
}

// Hex digits, colons and dots, then perhaps a zone ("%eth0").
bool Ipv6Host(std::string_view host) {
    // Without a '%' the position is npos, and substr then takes the whole host as the address.
    const auto zone = host.find('%');
    const std::string_view address = host.substr(0, zone);
    for (const char c : address) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
            return false;
    }
    if (zone != std::string_view::npos && !PlainHost(host.substr(zone + 1)))
        return false;
    return address.find(':') != std::string_view::npos;
}

NetworkNameReading Refuse(std::string_view name, const char* why) {
    return {std::nullopt, std::string(name) + ": " + why};
}

}  // namespace

std::string NetworkName::HostAndPort() const {
    // PlainHost refuses colons, so in a host that was read here a colon means IPv6.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool IsNetworkSpelling(std::string_view name) {
    return StartsWithIgnoringCase(name, kRfc2217Scheme) || StartsWithIgnoringCase(name, kTcpScheme);
}

NetworkNameReading ReadNetworkName(std::string_view name) {
    NetworkName read;
    std::string_view rest;
    if (StartsWithIgnoringCase(name, kRfc2217Scheme)) {
        rest = name.substr(kRfc2217Scheme.size());
    } else if (StartsWithIgnoringCase(name, kTcpScheme)) {
        read.kind = NetworkName::Kind::RawTcp;
        rest = name.substr(kTcpScheme.size());
    } else {
        return {};
    }
    constexpr const char* kShape =
        "not HOST:PORT (a name, an IPv4 address or [IPv6], then :1 to :65535)";
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        // The size test comes before the index, so "[::1]" with nothing after it is refused
        // without reading past the end.
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return Refuse(name, kShape);
        // In "[::1]:3003" the bracket closes at 4: the host is the 3 characters from 1, the port
        // starts at 6.
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        if (!Ipv6Host(host))
            return Refuse(name, kShape);
    } else {
        // For an unbracketed "::1:3003" the last colon leaves "::1" as the host, which PlainHost
        // refuses.
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos)
            return Refuse(name, kShape);
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!PlainHost(host))
            return Refuse(name, kShape);
    }
    const auto number = PortNumber(port);
    if (!number)
        return Refuse(name, kShape);
    read.host = std::string(host);
    read.port = *number;
    return {read, {}};
}

bool IsRawTcpName(std::string_view name) {
    const NetworkNameReading reading = ReadNetworkName(name);
    return reading.name && reading.name->kind == NetworkName::Kind::RawTcp;
}

}  // namespace tervolt::serial
