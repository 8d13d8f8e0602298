// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A display for tests: records every Info text, progress value, box and beep
// in order, and lets a test act as the operator at a chosen pump point.

#include <functional>
#include <string>
#include <vector>

#include "engine/display.h"

namespace tervolt::test {

struct DisplayEvent {
    enum class Kind { Box, Info, Progress, Beep, Pump, TimerWait } kind;
    std::string text;  // box and Info texts
    int value = 0;     // progress
    friend bool operator==(const DisplayEvent&, const DisplayEvent&) = default;
};

class RecordingDisplay : public Display {
public:
    void MessageBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override;
    void PumpEvents() override;
    void TimerWait() override;
    bool EepromState() override { return eeprom; }

    // Runs at every pump (timer waits pump too), with the pump's number from 1.
    std::function<void(int pumpNumber)> onPump;
    // Runs when a box is shown.
    std::function<void(const std::string&)> onBox;
    // How long a timer wait takes; it pumps every 10 ms meanwhile.
    int timerWaitMs = 250;
    bool eeprom = false;

    std::vector<DisplayEvent> events;
    int pumps = 0;

    std::vector<std::string> Boxes() const;
    std::vector<std::string> Infos() const;
    std::vector<int> Progresses() const;
    // Box and Info texts only, in order, as "box:..." and "info:...".
    std::vector<std::string> Story() const;
};

}  // namespace tervolt::test
