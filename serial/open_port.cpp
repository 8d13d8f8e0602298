// SPDX-License-Identifier: GPL-2.0-or-later
// The system's port is a port by name: each Open() asks OpenPortNamed for
// the transport the name leads to and passes every call on to it, so that a
// download, a console or a test's recording wrapper holds one SerialPort
// whatever the name was.

#include "serial/open_port.h"

#include <cerrno>
#include <utility>

#include "serial/network_name.h"
#include "serial/network_port.h"

namespace tervolt::serial {

OpenedPort OpenPortNamed(const std::string& name) {
    const NetworkNameReading network = ReadNetworkName(name);
    if (network.name)
        return OpenNetworkPort(*network.name);
    if (!network.reason.empty())
        return {nullptr, {EINVAL, network.reason}};
    std::unique_ptr<SerialPort> device = MakeDevicePort();
    if (!device->Open(name))
        return {nullptr, {device->LastError(), {}}};
    return {std::move(device), {}};
}

namespace {

class NamedPort final : public SerialPort {
public:
    // A failed open keeps the transport before it, closed, so that it still
    // tells whether it vanished.
    bool Open(const std::string& name) override {
        Close();
        OpenedPort opened = OpenPortNamed(name);
        lastError_ = opened.refusal.error;
        lastReason_ = std::move(opened.refusal.reason);
        if (!opened.port)
            return false;
        transport_ = std::move(opened.port);
        return true;
    }
    bool IsOpen() const override { return transport_ && transport_->IsOpen(); }
    void Close() override {
        if (transport_)
            transport_->Close();
    }

    bool ReadParameters() override { return transport_ && transport_->ReadParameters(); }
    bool WriteParameters(std::uint32_t baud) override {
        return transport_ && transport_->WriteParameters(baud);
    }
    bool SetBaud(std::uint32_t baud) override { return transport_ && transport_->SetBaud(baud); }
    bool SetTimeouts(const CommTimeouts& timeouts) override {
        return transport_ && transport_->SetTimeouts(timeouts);
    }
    bool GetTimeouts(CommTimeouts& timeouts) const override {
        return transport_ && transport_->GetTimeouts(timeouts);
    }
    bool Purge() override { return transport_ && transport_->Purge(); }
    void SetDtr(bool on) override {
        if (transport_)
            transport_->SetDtr(on);
    }
    void SetRts(bool on) override {
        if (transport_)
            transport_->SetRts(on);
    }
    std::size_t Write(const std::uint8_t* data, std::size_t n) override {
        return transport_ ? transport_->Write(data, n) : 0;
    }
    std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
        return transport_ ? transport_->Read(buffer, n) : 0;
    }
    bool Vanished() const override { return transport_ && transport_->Vanished(); }
    ReadWaitable Waitable() const override {
        return transport_ ? transport_->Waitable() : ReadWaitable{};
    }
    int LastError() const override { return lastError_; }
    std::string LastReason() const override { return lastReason_; }

private:
    std::unique_ptr<SerialPort> transport_;
    int lastError_ = 0;
    std::string lastReason_;
};

}  // namespace

std::unique_ptr<SerialPort> MakeSystemSerialPort() {
    return std::make_unique<NamedPort>();
}

}  // namespace tervolt::serial
