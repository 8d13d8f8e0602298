// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Wraps a real port and logs every modem-line change with its time, since a
// pseudo-terminal has no modem lines to observe.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial_port.h"

namespace tervolt::test {

struct LineChange {
    enum class Line { Dtr, Rts } line;
    bool on;
    std::chrono::steady_clock::time_point at;
};

class RecordingPort : public serial::SerialPort {
public:
    // `log` must outlive the port; the engine owns the port itself.
    explicit RecordingPort(std::vector<LineChange>& log, std::unique_ptr<serial::SerialPort> inner =
                                                             serial::MakePosixSerialPort())
        : log_(log), inner_(std::move(inner)) {}

    // Also tells each change to `wire`, for a virtual target whose reset
    // hangs on a line the pseudo-terminal cannot carry.
    void Wire(std::function<void(const LineChange&)> wire) { wire_ = std::move(wire); }

    bool Open(const std::string& device) override { return inner_->Open(device); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool ReadParameters() override { return inner_->ReadParameters(); }
    bool WriteParameters(std::uint32_t baud) override;
    bool SetTimeouts(const serial::CommTimeouts& t) override { return inner_->SetTimeouts(t); }
    bool GetTimeouts(serial::CommTimeouts& t) const override { return inner_->GetTimeouts(t); }
    bool Purge() override { return inner_->Purge(); }
    void SetDtr(bool on) override;
    void SetRts(bool on) override;
    std::size_t Write(const std::uint8_t* d, std::size_t n) override { return inner_->Write(d, n); }
    std::size_t Read(std::uint8_t* b, std::size_t n) override { return inner_->Read(b, n); }
    bool Vanished() const override { return inner_->Vanished(); }
    int LastError() const override { return inner_->LastError(); }
    std::string LastReason() const override { return inner_->LastReason(); }

private:
    void Note(LineChange change);

    std::vector<LineChange>& log_;
    std::unique_ptr<serial::SerialPort> inner_;
    std::function<void(const LineChange&)> wire_;
};

}  // namespace tervolt::test
