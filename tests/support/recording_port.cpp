#include "tests/support/recording_port.h"

namespace tervolt::test {

bool RecordingPort::WriteParameters(std::uint32_t baud) {
    const bool ok = inner_->WriteParameters(baud);
    // The real port switches both lines off once the settings are applied.
    if (ok) {
        log_.push_back({LineChange::Line::Dtr, false, std::chrono::steady_clock::now()});
        log_.push_back({LineChange::Line::Rts, false, std::chrono::steady_clock::now()});
    }
    return ok;
}

void RecordingPort::SetDtr(bool on) {
    if (inner_->IsOpen()) log_.push_back({LineChange::Line::Dtr, on, std::chrono::steady_clock::now()});
    inner_->SetDtr(on);
}

void RecordingPort::SetRts(bool on) {
    if (inner_->IsOpen()) log_.push_back({LineChange::Line::Rts, on, std::chrono::steady_clock::now()});
    inner_->SetRts(on);
}

}  // namespace tervolt::test
