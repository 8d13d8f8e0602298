// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The download engine: owns the serial port and the flags a download shares
// with the operator's handlers. One thread runs everything; the operator is
// heard only when the engine pumps events through its Display, and the
// handlers run there may set CancelRequested, change Setup or close the port.
//
// Error model: the task methods report success as a boolean and tell the
// operator about failures themselves, through the Display; a timeout is a
// short read, not an exception. Only errors nobody can handle here (the HEX
// file vanished, no timer) escape Programing as RunError, after its clean-up.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/display.h"
#include "engine/serial_port.h"
#include "settings/port_map.h"
#include "settings/setup.h"

namespace tervolt {

// How the last Programing call ended, for front ends that report it as a
// status (the window only shows the Info text and boxes).
enum class RunOutcome {
    None,             // no run yet
    Ignored,          // a run was already under way
    OpenFailed,       // the port could not be opened or configured
    SearchCancelled,  // cancelled while searching for the bootloader
    SearchTimedOut,   // the optional search bound ran out
    Success,          // "All OK !"
    Cancelled,        // "Cancel of writing !"
    Failed,           // "Wrong writing !"
    Error,            // a RunError escaped
};

// An optional bound on the bootloader search. Unset fields do not bound it;
// with both unset the search runs until the bootloader answers or the
// operator cancels.
struct SearchBound {
    std::optional<std::chrono::milliseconds> time;
    std::optional<unsigned> attempts;
};

class Engine {
public:
    explicit Engine(Display& display, std::unique_ptr<SerialPort> port = MakeSystemSerialPort());
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    ~Engine();

    // The operator's choices and where the port names lead.
    TSetup Setup;
    PortMap Ports;

    // Shared with the operator's handlers; all false at start.
    bool FileValid = false;
    bool Busy = false;
    bool CancelRequested = false;
    bool AltHeld = false;

    // Opens and configures the port named "COM1".."COM6" at Setup.Speed with
    // the exchange timeouts, telling the operator which step failed. The port
    // stays held after a later step fails; CloseCom releases it.
    bool OpenCom(const std::string& name);
    // Closes the port, at most once.
    void CloseCom();

    // One write (0xE3, with the record's line) or end (0xED) exchange. True
    // when the bootloader accepted it, or when the record is skipped.
    bool Communication(std::uint8_t command, std::string_view line);

    // The Write command: refuses without a valid file, otherwise downloads
    // Setup.File.
    void WriteCommand();
    // One whole download run of `fileName`.
    void Programing(const std::string& fileName);

    void SetSearchBound(const SearchBound& bound) { searchBound_ = bound; }
    RunOutcome LastOutcome() const { return lastOutcome_; }

    SerialPort& PortHandle() { return *port_; }
    Display& Operator() { return display_; }

private:
    enum class SearchEnd { Found, Cancelled, TimedOut };

    // A reset pulse on RTS, timed by one timer wait; `pumpAfter` pumps once
    // more before RTS goes off again. RTS is off again on every path.
    void ResetPulse(bool pumpAfter);
    // Probes for the bootloader until it answers, the operator cancels or
    // the search bound runs out.
    SearchEnd SearchBootloader();
    // What one run holds and gives back on every path: DTR, the HEX file,
    // the port, Busy.
    struct Run;
    // The run from the first reset pulse on, on the open port.
    RunOutcome RunOnOpenPort(const std::string& fileName, Run& run);

    Display& display_;
    std::unique_ptr<SerialPort> port_;
    SearchBound searchBound_;
    RunOutcome lastOutcome_ = RunOutcome::None;
};

}  // namespace tervolt
