// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/recording_display.h"

#include <chrono>
#include <thread>

namespace tervolt::test {

// The box goes into events before onBox runs, so a callback that calls Boxes() or Story() already
// finds it there.
void RecordingDisplay::ShowBox(const std::string& text) {
    events.push_back({DisplayEvent::Kind::Box, text, 0});
    if (onBox)
        onBox(text);
}

void RecordingDisplay::Info(const std::string& text) {
    events.push_back({DisplayEvent::Kind::Info, text, 0});
}

void RecordingDisplay::Progress(int percent) {
    events.push_back({DisplayEvent::Kind::Progress, {}, percent});
}

void RecordingDisplay::Beep() {
    events.push_back({DisplayEvent::Kind::Beep, {}, 0});
}

void RecordingDisplay::Pump() {
    // Counted before the callback, so the first call passes 1; a pump adds nothing to events.
    ++pumps;
    if (onPump)
        onPump(pumps);
}

// Logs one TimerWait event however often it pumps, and waitsAsked keeps the requested duration
// even when timerWaitMs replaces it.
void RecordingDisplay::Wait(std::chrono::milliseconds duration) {
    events.push_back({DisplayEvent::Kind::TimerWait, {}, 0});
    waitsAsked.push_back(duration);
    // Zero counts as set: the deadline is then already reached and the loop normally ends without
    // a pump.
    const auto length = timerWaitMs >= 0 ? std::chrono::milliseconds(timerWaitMs) : duration;
    const auto end = std::chrono::steady_clock::now() + length;
    // Only the clock ends the loop, so a cancelRequested set in onPump does not shorten it. A 25
    // ms wait pumps at about 0, 10 and 20 ms and returns near 30.
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> RecordingDisplay::Boxes() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == DisplayEvent::Kind::Box)
            out.push_back(e.text);
    return out;
}

std::vector<std::string> RecordingDisplay::Infos() const {
    std::vector<std::string> out;
    for (const auto& e : events)
        if (e.kind == DisplayEvent::Kind::Info)
            out.push_back(e.text);
    return out;
}

std::vector<int> RecordingDisplay::Progresses() const {
    std::vector<int> out;
    for (const auto& e : events)
        if (e.kind == DisplayEvent::Kind::Progress)
            out.push_back(e.value);
    return out;
}

// Keeps the order between boxes and infos, which Boxes() and Infos() lose: Info "a", Progress 50,
// Box "b" gives "info:a", "box:b".
std::vector<std::string> RecordingDisplay::Story() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (e.kind == DisplayEvent::Kind::Box)
            out.push_back("box:" + e.text);
        if (e.kind == DisplayEvent::Kind::Info)
            out.push_back("info:" + e.text);
    }
    return out;
}

}  // namespace tervolt::test
