// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An operator for tests: records every Info text, progress value, box and
// beep in order, keeps the cancel state a test sets, and lets a test act as
// the operator at a chosen pump point.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/operator.h"

namespace tervolt::test {

struct DisplayEvent {
    enum class Kind { Box, Info, Progress, Beep, Pump, TimerWait } kind;
    std::string text;  // box and Info texts
    int value = 0;     // progress
    friend bool operator==(const DisplayEvent&, const DisplayEvent&) = default;
};

class RecordingDisplay : public engine::Operator {
public:
    void ShowBox(const std::string& text) override;
    void Info(const std::string& text) override;
    void Progress(int percent) override;
    void Beep() override;
    void Pump() override;
    void Wait(std::chrono::milliseconds duration) override;
    bool CancelRequested() const override { return cancelRequested; }
    void ForgetCancel() override { cancelRequested = false; }
    bool EepromOn() override { return eeprom; }

    // Runs at every pump (waits pump too), with the pump's number from 1.
    std::function<void(int pumpNumber)> onPump;
    // Runs when a box is shown.
    std::function<void(const std::string&)> onBox;
    // How long a wait takes, when set; otherwise as long as asked. It pumps
    // every 10 ms meanwhile.
    int timerWaitMs = -1;
    bool eeprom = false;
    // The operator's request to stop, as a handler would set it.
    bool cancelRequested = false;

    std::vector<DisplayEvent> events;
    std::vector<std::chrono::milliseconds> waitsAsked;
    int pumps = 0;

    std::vector<std::string> Boxes() const;
    std::vector<std::string> Infos() const;
    std::vector<int> Progresses() const;
    // Box and Info texts only, in order, as "box:..." and "info:...".
    std::vector<std::string> Story() const;
};

}  // namespace tervolt::test
