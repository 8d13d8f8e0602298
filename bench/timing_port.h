// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The real port, noting the moment each write packet goes out.

#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "engine/hex_record.h"
#include "serial/serial_port.h"

namespace tervolt::bench {

// Forwards each port call to a POSIX serial port it owns and, on the way through Write, appends a
// steady-clock time to the caller's vector for each packet that counts as a write command.
class TimingPort : public serial::SerialPort {
public:
    explicit TimingPort(std::vector<Clock::time_point>& writes) : writes_(writes) {}
    bool Open(const std::string& device) override { return inner_->Open(device); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool ReadParameters() override { return inner_->ReadParameters(); }
    bool WriteParameters(std::uint32_t baud) override { return inner_->WriteParameters(baud); }
    bool SetTimeouts(const serial::CommTimeouts& t) override { return inner_->SetTimeouts(t); }
    bool GetTimeouts(serial::CommTimeouts& t) const override { return inner_->GetTimeouts(t); }
    bool Purge() override { return inner_->Purge(); }
    void SetDtr(bool on) override { inner_->SetDtr(on); }
    void SetRts(bool on) override { inner_->SetRts(on); }
    std::size_t Write(const std::uint8_t* d, std::size_t n) override {
        // The length test comes first, so an empty write never reads d[0]; it also leaves out
        // writes of five bytes or fewer that begin with the same value, while a 21-byte record
        // packet is stamped. The stamp precedes the inner write, so a short or failed write is
        // recorded too.
        if (n > 5 && d[0] == engine::kWriteCommand)
            writes_.push_back(Clock::now());
        return inner_->Write(d, n);
    }
    std::size_t Read(std::uint8_t* b, std::size_t n) override { return inner_->Read(b, n); }
    bool Vanished() const override { return inner_->Vanished(); }
    int LastError() const override { return inner_->LastError(); }

private:
    // Borrowed, so the vector must outlive this port; entries are only appended, without a lock.
    std::vector<Clock::time_point>& writes_;
    std::unique_ptr<serial::SerialPort> inner_ = serial::MakePosixSerialPort();
};

}  // namespace tervolt::bench
