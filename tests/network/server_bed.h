// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Serial port servers on 127.0.0.1 serving the virtual target's
// pseudo-terminal, started and stopped by the tests themselves: real,
// unmodified ser2net (Debian's 4.x) and pyserial's RFC 2217 server example.
// Each runs under the bed's preload (tests/support/modem_lines_preload.cpp),
// which lets the server's modem-line calls on the pty succeed and tells
// each change of DTR and RTS here, where it reaches the target as its reset
// line, timed as the target saw it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "engine/reset_plan.h"
#include "tests/cli/child_process.h"
#include "tools/virtual_target.h"

namespace tervolt::test {

// A line change as the server made it on the pty.
struct ServedLineChange {
    engine::ResetLine line;
    bool on;
    std::chrono::steady_clock::time_point at;
};

// The FIFO the preload writes to, read on a thread of its own.
class ModemLineFeed {
public:
    ModemLineFeed(const TempDir& dir, sim::VirtualTarget& target);
    ~ModemLineFeed();
    const std::string& Path() const { return path_; }
    std::vector<ServedLineChange> Changes() const;

private:
    void Run();

    std::string path_;
    sim::VirtualTarget& target_;
    base::UniqueFd fd_;
    base::UniqueFd stop_;
    mutable std::mutex mutex_;
    std::vector<ServedLineChange> changes_;
    std::thread thread_;
};

// A TCP port on 127.0.0.1 nothing listens on at the moment.
std::uint16_t FreeLoopbackPort();

// Waits until something listens on 127.0.0.1:`port`.
bool WaitListening(std::uint16_t port, std::chrono::milliseconds timeout);

enum class ServerKind { Ser2net, Pyserial };

// How ser2net serves the port: with RFC 2217, as Telnet alone (it then
// declines COM-PORT-OPTION), or as raw TCP. Pyserial's server knows only
// the first.
enum class Accepter { Rfc2217, TelnetOnly, Raw };

// One server for one target; killed when the object goes.
class SerialServer {
public:
    SerialServer(ServerKind kind, const TempDir& dir, sim::VirtualTarget& target,
                 Accepter accepter = Accepter::Rfc2217);
    ~SerialServer();

    std::uint16_t Port() const { return port_; }
    std::string Url() const;
    std::vector<ServedLineChange> LineChanges() const { return feed_.Changes(); }
    // Ends the server at once, as a machine that went away.
    void Kill();
    // Stops the server where it is, its connections open: a machine that
    // hangs and answers nothing more.
    void Freeze();
    const std::string& Output() const;

private:
    ServerKind kind_;
    Accepter accepter_;
    std::uint16_t port_;
    ModemLineFeed feed_;
    std::unique_ptr<ChildProcess> child_;
    bool killed_ = false;
};

// The preload's path in the build tree.
std::string ModemLinesPreload();

}  // namespace tervolt::test
