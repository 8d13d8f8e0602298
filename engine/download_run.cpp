// SPDX-License-Identifier: GPL-2.0-or-later
// One download run: reset the target, find the bootloader, write the HEX
// file's data records, send the end command, reset again.
//
// The run is single-threaded and hears the operator only when it pumps
// events (timer waits, once after the first reset, once per search attempt,
// once per exchange). Handlers run there may set CancelRequested, change the
// EEPROM box or close the port; the run looks at the flag only at the points
// below, which is why some cancels still let a record or the end command go
// out.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/hex_file.h"
#include "engine/hex_record.h"
#include "engine/timeouts.h"

namespace tervolt {
namespace {

// lineNumber * 100 div lineCount, as long as the file is the one that was
// counted. A file that grew between the passes, or was empty when counted,
// must neither pass 100 nor divide by zero.
int WritingProgress(std::uint64_t lineNumber, std::uint64_t lineCount) {
    if (lineNumber >= lineCount)
        return 100;
    return static_cast<int>(lineNumber * 100 / lineCount);
}

}  // namespace

struct Engine::Run {
    explicit Run(Engine& engine) : engine(engine) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        if (dtrOffAtEnd)
            engine.port_->SetDtr(false);
        file.reset();
        engine.CloseCom();
        engine.Busy = false;
    }

    Engine& engine;
    // Off for a run that never reset the target, and after a cancelled
    // search, which closes the port with DTR still on.
    bool dtrOffAtEnd = false;
    std::optional<HexFile> file;
};

void Engine::WriteCommand() {
    if (!FileValid) {
        display_.MessageBox("No hex file specified or \n\rfile does not exist !");
        return;
    }
    Programing(Setup.File);
}

void Engine::Programing(const std::string& fileName) {
    if (Busy) {
        lastOutcome_ = RunOutcome::Ignored;  // a second Write during a run
        return;
    }
    display_.Progress(0);
    Busy = true;
    try {
        Run run(*this);
        if (!OpenCom(Setup.Port)) {
            lastOutcome_ = RunOutcome::OpenFailed;
            return;
        }
        lastOutcome_ = RunOnOpenPort(fileName, run);
    } catch (...) {
        lastOutcome_ = RunOutcome::Error;
        throw;
    }
}

void Engine::ResetPulse(bool pumpAfter) {
    port_->SetRts(true);
    // Also when the timer wait throws: the target must not be left in reset.
    struct RtsOff {
        SerialPort& port;
        ~RtsOff() { port.SetRts(false); }
    } rtsOff{*port_};
    display_.TimerWait();
    if (pumpAfter)
        display_.PumpEvents();
}

Engine::SearchEnd Engine::SearchBootloader() {
    const auto start = std::chrono::steady_clock::now();
    unsigned attempts = 0;
    bool found = false;
    while (!found && !CancelRequested) {
        if (searchBound_.attempts && attempts >= *searchBound_.attempts)
            return SearchEnd::TimedOut;
        if (searchBound_.time && std::chrono::steady_clock::now() - start >= *searchBound_.time)
            return SearchEnd::TimedOut;
        display_.PumpEvents();
        port_->Purge();
        const std::uint8_t probe = kProbeCommand;
        port_->Write(&probe, 1);
        std::uint8_t reply = 0;
        const std::size_t got = port_->Read(&reply, 1);
        found = got == 1 && reply == kProbeReply;
        display_.Exchanged({std::span(&probe, 1), std::span(&reply, got), 0, found});
        ++attempts;
    }
    // A cancel wins over an answer that came in the same attempt.
    return CancelRequested ? SearchEnd::Cancelled : SearchEnd::Found;
}

RunOutcome Engine::RunOnOpenPort(const std::string& fileName, Run& run) {
    exchangeLine_ = 0;
    run.dtrOffAtEnd = true;
    port_->SetDtr(true);  // held on until the end of the download
    display_.Info("Reset");
    ResetPulse(true);

    // Only the read fields switch; the write limits stay as OpenCom set them.
    CommTimeouts timeouts = kExchangeTimeouts;
    port_->GetTimeouts(timeouts);
    port_->SetTimeouts(WithReadFields(timeouts, kProbeReadTimeouts));
    display_.Info("Searching for bootloader.");
    CancelRequested = false;  // a cancel given during the reset is forgotten
    const SearchEnd search = SearchBootloader();
    port_->SetTimeouts(WithReadFields(timeouts, kExchangeTimeouts));

    if (search == SearchEnd::Cancelled) {
        display_.Info("Cancel of searching for bootloader.");
        run.dtrOffAtEnd = false;
        return RunOutcome::SearchCancelled;
    }
    if (search == SearchEnd::TimedOut) {
        display_.Info("Timeout of communication !");
        display_.MessageBox(
            "Timeout of communication, \r\nplease check port and ready of PIC for download !");
        return RunOutcome::SearchTimedOut;
    }

    display_.Info("Writing, please wait !");
    run.file.emplace(fileName);
    const std::uint64_t lineCount = run.file->CountLines();
    run.file.reset();
    run.file.emplace(fileName);

    HexFile& file = *run.file;
    std::uint64_t lineNumber = 0;
    bool ok = true;
    bool endSeen = false;
    std::string line;
    while (ok && !file.AtEnd() && !endSeen) {
        // A cancel is noticed here, yet the line below is still handled.
        if (CancelRequested)
            ok = false;
        file.Next(line);
        exchangeLine_ = ++lineNumber;
        display_.Progress(WritingProgress(lineNumber, lineCount));
        switch (ClassifyLine(line)) {
            case LineKind::Empty:
                ok = false;
                display_.MessageBox("Hex file error !\n\rEmpty line number " +
                                    std::to_string(lineNumber) + " !");
                break;
            case LineKind::NoColon:
                ok = false;
                display_.MessageBox("Hex file error !\n\rLine number " +
                                    std::to_string(lineNumber) +
                                    " does not begin with the colon !");
                break;
            case LineKind::Data:
                if (!Communication(kWriteCommand, line))
                    ok = false;
                break;
            case LineKind::EndOfFile:
                endSeen = true;
                break;
            case LineKind::Other:
                break;
        }
    }

    if (ok) {
        if (Communication(kEndCommand, line)) {
            display_.Progress(100);
            display_.Beep();
            display_.Info("All OK !");
            port_->SetDtr(false);
            ResetPulse(false);
        } else {
            ok = false;
        }
    }

    if (CancelRequested) {
        display_.Info("Cancel of writing !");
        return RunOutcome::Cancelled;
    }
    if (!ok) {
        display_.Info("Wrong writing !");
        display_.MessageBox("Writing error !");
        return RunOutcome::Failed;
    }
    return RunOutcome::Success;
}

}  // namespace tervolt
