// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The serial port as the engine uses it: a small interface, so that tests can
// wrap the real port and record what the modem lines did (a pseudo-terminal
// has no modem lines to observe).
//
// Error model: operations that can fail return false; byte transfers return
// the count moved, and a timeout is simply a short count. Nothing here throws.
// Once Close() has run, every operation fails without effect until the next
// Open(): writes send nothing, reads return 0, line and limit changes do
// nothing, and no stale descriptor number is ever touched.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/timeouts.h"

namespace tervolt::serial {

// What a wait for a port's bytes watches, so that one wait can cover the
// port and other things at once (a console waits for the port, the keys and
// a file together, and costs nothing while none of them stirs).
struct ReadWaitable {
    // The system's handle that turns readable when bytes come or the device
    // goes (a descriptor on POSIX); -1 when the port gives none, and is then
    // read with its short time limit instead of waited on.
    std::intptr_t handle = -1;
    // Bytes already taken in and not yet read (a network port decodes what
    // comes while it awaits a server's answer): a read returns them at once,
    // whatever the handle says.
    bool holding = false;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens the device for reading and writing, exclusively. Fails when it
    // cannot be opened, is not a terminal, or another program holds it; the
    // reason is then in LastError().
    virtual bool Open(const std::string& device) = 0;
    virtual bool IsOpen() const = 0;
    // Closes the port; a second call, or one without an open port, does nothing.
    virtual void Close() = 0;

    // Reads the driver's current line settings (kept for WriteParameters).
    virtual bool ReadParameters() = 0;
    // Applies raw 8-N-1 at `baud` with every kind of flow control and
    // translation off, starting from the settings read before. The modem
    // lines are not touched here; the caller switches them off itself, where
    // a wrapper can see it.
    virtual bool WriteParameters(std::uint32_t baud) = 0;

    // Changes the speed of an open, configured port and nothing else (a
    // console after the download may run the program at another rate); the
    // modem lines stay as they are. The line settings are applied again at
    // `baud`, which on Linux sets a rate without a constant through termios2
    // and on Windows goes through SetCommState.
    virtual bool SetBaud(std::uint32_t baud) { return WriteParameters(baud); }

    virtual bool SetTimeouts(const CommTimeouts& timeouts) = 0;
    virtual bool GetTimeouts(CommTimeouts& timeouts) const = 0;

    // Drops whatever is waiting in either direction.
    virtual bool Purge() = 0;

    // Modem control lines. Results are not looked at by the engine.
    virtual void SetDtr(bool on) = 0;
    virtual void SetRts(bool on) = 0;

    // Synchronous, bounded by the current time limits; return the count moved.
    virtual std::size_t Write(const std::uint8_t* data, std::size_t n) = 0;
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t n) = 0;

    // True once a read or a write since the last Open() found the device
    // gone: hung up, in error, an I/O error, or readable with nothing to
    // read (a USB adapter pulled, the other end of a pseudo-terminal
    // closed). Nothing will come from such a port again; a timeout alone
    // never makes it true, and it stays true after Close() until the next
    // Open(), so the caller can still tell why the run ended.
    virtual bool Vanished() const = 0;

    // What to wait on for this port's next bytes; none by default.
    virtual ReadWaitable Waitable() const { return {}; }

    // The system's error code of the last failed Open() (errno, or
    // GetLastError() on Windows), or 0.
    virtual int LastError() const = 0;

    // Why the last Open() failed, in words, where the system's code cannot
    // say it (a server that could not be reached: "Unable to reach
    // rack4:3003: Connection refused"); empty otherwise.
    virtual std::string LastReason() const { return {}; }
};

// The port the programs use: each Open() goes to the transport its name
// leads to (serial/open_port.h).
std::unique_ptr<SerialPort> MakeSystemSerialPort();

// The serial device of the system built for: POSIX termios, ioctl and poll,
// or the Win32 communications calls.
std::unique_ptr<SerialPort> MakeDevicePort();

// The POSIX port by name, for the tools and tests that only run there.
std::unique_ptr<SerialPort> MakePosixSerialPort();

}  // namespace tervolt::serial
