// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// One download run: reset the target, find the bootloader, write the HEX
// file's data records, send the end command, reset again.
//
// Error model, for the whole engine: a task reports success as a boolean and
// tells the operator about a failure itself, through its Operator, where the
// failure is found; a timeout is a short read, not an error. A run ends in a
// RunReport, which says how it ended and all a front end needs to tell why,
// so nothing is read back from a text or from the port afterwards. Only what
// nobody here can handle (the HEX file vanished or became unreadable, no
// timer for a reset pulse) escapes, as RunError (a RunAborted, carrying the
// report so far), after the run's own clean-up: DTR off, the file closed,
// the port closed. Nothing else is thrown.
//
// The error shapes left, and why each stays: the RunReport for every run's
// ending; RunError for what escapes, since a window's default handler shows
// it in a box; the settings file's SaveError, a save the operator is told of
// apart from any run; the command line's usage error, told before anything
// runs.
//
// What the front ends watch besides the display (the packet trace, the
// records for a bar, the moment the port is open) comes through a
// RunObserver the run is given, not through the Operator: the window has no
// use for it, and the display's contract stays what it says.
//
// A Download holds the serial port and nothing of the operator's session: it
// can be made many times, and each runs on its own.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/download_job.h"
#include "engine/file_check.h"
#include "engine/operator.h"
#include "engine/run_error.h"
#include "engine/run_observer.h"
#include "serial/serial_port.h"

namespace tervolt::engine {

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

// An exchange of the writing that the bootloader did not accept: where it
// was and what came back.
struct WriteFailure {
    bool endCommand = false;  // the end command, not a write packet
    // The HEX line of the packet; for the end command the last line read.
    std::uint64_t line = 0;
    std::uint16_t word = 0;           // the packet's word address
    std::vector<std::uint8_t> reply;  // empty: no reply in time

    friend bool operator==(const WriteFailure&, const WriteFailure&) = default;
};

// What one run did and how it ended, as values.
struct RunReport {
    using Clock = std::chrono::steady_clock;

    RunOutcome outcome = RunOutcome::None;
    std::string lastInfo;  // the Info text shown last
    std::string lastBox;   // the message box shown last, as shown
    // The system's error of a port that would not open (errno, or a Windows
    // error code); 0 when the open failed at a later step or did not fail.
    int openError = 0;
    // Why the port would not open, in words, where the system's code cannot
    // say it (a network port's server out of reach); empty otherwise.
    std::string openReason;
    bool vanished = false;  // the device went away during the run
    FileCheck check;        // the file check's finding
    // The last exchange of the writing that was not accepted.
    std::optional<WriteFailure> writeFailure;
    std::size_t records = 0;    // write packets accepted
    std::size_t dataBytes = 0;  // their data bytes
    unsigned probes = 0;        // probes sent in the search
    Clock::duration searchTime{};
    Clock::duration took{};
    std::string error;  // the text of a RunError that escaped the run
};

// A RunError that escaped a run, with what the run had done by then.
class RunAborted : public RunError {
public:
    RunAborted(const std::string& what, RunReport report)
        : RunError(what), report_(std::move(report)) {}
    const RunReport& Report() const { return report_; }

private:
    RunReport report_;
};

// The length of each reset pulse on RTS in the default sequences.
inline constexpr std::chrono::milliseconds kResetPulse{250};

class Download {
public:
    explicit Download(std::unique_ptr<serial::SerialPort> port = serial::MakeSystemSerialPort());
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;
    ~Download();

    // The whole run of `job`, told to `op` as it goes and watched by
    // `observer` when there is one: the file checked first (a refused file
    // never opens the port), then the target reset, searched for and
    // written. The port is closed again on every path, except after a
    // success with `job.keepPortOpen`.
    RunReport Run(const DownloadJob& job, Operator& op, RunObserver* observer = nullptr);

    // Closes the port, at most once; a run under way carries on with every
    // port operation doing nothing. For a window closed during a run.
    void ClosePort();

    // The port still open after a run that ended Success, with DTR and RTS
    // as the second reset left them (see DownloadJob); nullptr when the
    // last run closed it. The Download keeps a fresh, closed port of its own.
    std::unique_ptr<serial::SerialPort> TakePort();

    // The port, for tests.
    serial::SerialPort& Port() { return *port_; }
    const serial::SerialPort& Port() const { return *port_; }

private:
    std::unique_ptr<serial::SerialPort> port_;
};

// A job that could not be made ends like a port that would not open: the
// progress at 0, then its box. Ends OpenFailed.
RunReport RefuseRun(const std::string& box, Operator& op);

}  // namespace tervolt::engine
