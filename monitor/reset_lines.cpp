// SPDX-License-Identifier: GPL-2.0-or-later
#include <thread>

#include "monitor/monitor.h"

namespace tervolt::monitor {
namespace {

// Plays a reset sequence's steps on a group of ports, or puts one port's DTR and RTS at the levels
// the sequence ends with.
void SetLine(serial::SerialPort& port, engine::ResetLine line, bool on) {
    if (line == engine::ResetLine::Dtr)
        port.SetDtr(on);
    else
        port.SetRts(on);
}

}  // namespace

void PulseReset(std::span<serial::SerialPort* const> ports, const engine::ResetSequence& sequence) {
    if (sequence.mode != engine::ResetSequence::Mode::Steps)
        return;
    for (const engine::ResetStep& step : sequence.steps) {
        if (step.kind == engine::ResetStep::Kind::Wait) {
            // The sleep blocks the caller but stands outside the port loop: a 50 ms step costs
            // three ports 50 ms, not 150.
            std::this_thread::sleep_for(step.wait);
            continue;
        }
        for (serial::SerialPort* port : ports) SetLine(*port, step.line, step.on);
    }
}

void HoldLinesAfter(serial::SerialPort& port, const engine::ResetSequence& sequence) {
    const engine::LineLevels levels = LevelsAfter(sequence);
    // Both lines are written, DTR first, even for an empty level.
    port.SetDtr(levels.dtr.value_or(false));
    port.SetRts(levels.rts.value_or(false));
}

}  // namespace tervolt::monitor
