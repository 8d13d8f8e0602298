// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One download run: reset the target, find the bootloader, write the HEX
// file's data records, send the end command, reset again.
//
// Error model, for the whole engine: a task reports success as a boolean and
// tells the operator about a failure itself, through its Operator, where the
// failure is found; a timeout is a short read, not an error. Only what nobody
// here can handle (the HEX file vanished or became unreadable, no timer for a
// reset pulse) escapes, as RunError, after the run's own clean-up: DTR off,
// the file closed, the port closed. Nothing else is thrown.
//
// A Download holds the serial port and nothing of the operator's session: it
// can be made many times, and each runs on its own.

#include <chrono>
#include <memory>
#include <string>

#include "engine/download_job.h"
#include "engine/file_check.h"
#include "engine/operator.h"
#include "engine/serial_port.h"

namespace tervolt {

// How a run ended, for front ends that report it as a status (the window
// only shows the Info text and boxes).
enum class RunOutcome {
    None,             // no run yet
    Ignored,          // a run was already under way
    FileRefused,      // the file check refused the file; the port was never opened
    OpenFailed,       // the port could not be opened or configured
    SearchCancelled,  // cancelled while searching for the bootloader
    SearchTimedOut,   // the optional search bound ran out
    PortVanished,     // the device went away during the search
    Success,          // "All OK !"
    Cancelled,        // "Cancel of writing !"
    Failed,           // "Wrong writing !"
    Error,            // a RunError escaped
};

// The length of each reset pulse on RTS.
inline constexpr std::chrono::milliseconds kResetPulse{250};

class Download {
public:
    explicit Download(std::unique_ptr<SerialPort> port = MakeSystemSerialPort());
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download();

    // The whole run of `job`, told to `op` as it goes: the file checked
    // first (a refused file never opens the port), then the target reset,
    // searched for and written. The port is closed again on every path.
    RunOutcome Run(const DownloadJob& job, Operator& op);

    // What the last run's file check found, for front ends that name the
    // refused line elsewhere too.
    const FileCheck& LastCheck() const { return lastCheck_; }

    // Closes the port, at most once; a run under way carries on with every
    // port operation doing nothing. For a window closed during a run.
    void ClosePort();

    // The port, for the reason of a failed open (LastError) and for tests.
    SerialPort& Port() { return *port_; }
    const SerialPort& Port() const { return *port_; }

private:
    std::unique_ptr<SerialPort> port_;
    FileCheck lastCheck_;
};

// A job that could not be made ends like a port that would not open: the
// progress at 0, then its box. Gives OpenFailed.
RunOutcome RefuseRun(const std::string& box, Operator& op);

}  // namespace tervolt
