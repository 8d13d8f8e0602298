// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/recording_port.h"

namespace tervolt::test {

// The lines are switched off by the engine through SetDtr/SetRts after the
// settings are applied, so the log sees those calls themselves.
bool RecordingPort::WriteParameters(std::uint32_t baud) {
    return inner_->WriteParameters(baud);
}

void RecordingPort::Note(LineChange change) {
    if (!inner_->IsOpen())
        return;
    log_.push_back(change);
    if (wire_)
        wire_(change);
}

void RecordingPort::SetDtr(bool on) {
    Note({LineChange::Line::Dtr, on, std::chrono::steady_clock::now()});
    inner_->SetDtr(on);
}

void RecordingPort::SetRts(bool on) {
    Note({LineChange::Line::Rts, on, std::chrono::steady_clock::now()});
    inner_->SetRts(on);
}

}  // namespace tervolt::test
