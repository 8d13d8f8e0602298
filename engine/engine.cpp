// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/engine.h"

#include "engine/timeouts.h"
#include "settings/integer_reading.h"

namespace tervolt {

Engine::Engine(Display& display, std::unique_ptr<SerialPort> port)
    : display_(display), port_(port ? std::move(port) : MakeSystemSerialPort()) {}

Engine::~Engine() {
    CloseCom();
}

bool Engine::OpenCom(const std::string& name) {
    const auto device = Ports.Resolve(name);
    if (!device || !port_->Open(*device)) {
        display_.MessageBox("Open port error !");
        return false;
    }
    if (!port_->ReadParameters()) {
        display_.MessageBox("Read port parameters error !");
        return false;
    }
    const std::int32_t baud = ReadInteger(Setup.Speed);
    if (baud <= 0 || !port_->WriteParameters(static_cast<std::uint32_t>(baud))) {
        display_.MessageBox("Write port parameters error !");
        return false;
    }
    // A real UART raises DTR and RTS on open; the reset pulse needs both off
    // until the download moves them. A pty has no modem lines, and the
    // results are not looked at.
    port_->SetDtr(false);
    port_->SetRts(false);
    if (!port_->SetTimeouts(kExchangeTimeouts)) {
        display_.MessageBox("Set communication timeout error !");
        return false;
    }
    if (!port_->Purge()) {
        display_.MessageBox("Clear buffers error !");
        return false;
    }
    return true;
}

void Engine::CloseCom() {
    port_->Close();
}

}  // namespace tervolt
