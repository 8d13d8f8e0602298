// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A serial port on another machine, reached over TCP: with the serial port
// control of RFC 2217 ("rfc2217://"), or as raw bytes ("tcp://"). To the
// engine and the console it is a SerialPort like a device: the same time
// limits on every read and write, the same short count for a timeout, and
// Vanished() once the connection is gone.
//
// RFC 2217: BINARY and SUPPRESS-GO-AHEAD both ways and COM-PORT-OPTION are
// negotiated at open; the line is set by SET-BAUDRATE, -DATASIZE, -PARITY,
// -STOPSIZE and -CONTROL; DTR and RTS move through SET-CONTROL, each change
// answered by the server before the call returns, so a reset pulse is as
// long as its steps say; a purge drops what has arrived and sends
// PURGE-DATA, and data that was under way before the server's answer is
// dropped too. A server that does not answer is waited for no longer than
// a bound.
//
// Raw TCP has no line control: the speed is whatever the server's port is
// set to, DTR and RTS do nothing (as on a pseudo-terminal), a purge drops
// only what has arrived.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "serial/network_name.h"
#include "serial/open_port.h"
#include "serial/serial_port.h"

namespace tervolt::serial {

// How long a connection, with its negotiation, may take to be made; 5 s
// unless the front end says otherwise (--connect-timeout). Set once, before
// any port is opened.
inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
void SetConnectTimeout(std::chrono::milliseconds timeout);
std::chrono::milliseconds ConnectTimeout();

// How long a server's answer to a line command (SET-CONTROL, SET-BAUDRATE,
// PURGE-DATA) is waited for.
inline constexpr std::chrono::milliseconds kAnswerWait{1000};

// What a network port knows of its server, for the doctor.
struct NetworkFacts {
    std::string signature;  // the server's answer to SIGNATURE; may be empty
    // The round trip of one PURGE-DATA and its answer; unset when the
    // server did not answer it.
    std::optional<std::chrono::microseconds> purgeRoundTrip;
};

// Connects to `name` within the connect timeout and, for RFC 2217,
// negotiates; the refusal's reason says what failed in words ("Unable to
// reach rack4:3003: Connection refused").
OpenedPort OpenNetworkPort(const NetworkName& name);

// What kept a connection from being made, for a fix to be told for each.
enum class NetworkFailure {
    None,
    NoName,               // the host's name leads to no address
    Unreachable,          // no connection (the system's error says why)
    Declined,             // the server refuses COM-PORT-OPTION
    NoNegotiation,        // connected, and nothing answered the negotiation in time
    ClosedInNegotiation,  // connected, and closed by the server before it agreed
    Closed,               // negotiated, and closed by the server right after
};

// Opens `name` as OpenNetworkPort does and then measures what the doctor
// reports; which step failed, and the reason in words, when it cannot.
struct NetworkProbe {
    bool reached = false;
    NetworkFailure failure = NetworkFailure::None;
    std::string reason;
    int error = 0;         // the system's, for Unreachable
    std::string address;   // the address that took the connection
    NetworkFacts facts;
};
NetworkProbe ProbeNetworkPort(const NetworkName& name);

}  // namespace tervolt::serial
