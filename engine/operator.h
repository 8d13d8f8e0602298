// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What a download needs of the operator: display, pump, wait, cancel and
// the EEPROM choice. The window, the command line and the tests each
// implement it, so one engine drives them all.
//
// Texts arrive exactly as the system writes them, line breaks as "\n\r" or
// "\r\n" included; how a line break is rendered is the front end's business.
// All calls come from the one thread that runs the download. The operator is
// heard only inside Pump() and Wait(): handlers run there may ask to cancel,
// change the EEPROM choice or close the port, and the download reads the
// cancel state afterwards, at its own fixed points.

#include <chrono>
#include <string>

namespace tervolt::engine {

class Operator {
public:
    virtual ~Operator() = default;

    // A modal message with one OK button; returns when it is dismissed.
    virtual void ShowBox(const std::string& text) = 0;
    // Replaces the text of the Info field.
    virtual void Info(const std::string& text) = 0;
    // Sets the progress bar, 0 to 100.
    virtual void Progress(int percent) = 0;
    // The system's default sound.
    virtual void Beep() = 0;

    // Handles every operator event now waiting (which may run any handler,
    // including ones that cancel or close the port), then returns.
    virtual void Pump() = 0;
    // Lets `duration` pass, handling the operator's events all the while.
    // Throws RunError("Not enough timers available") when no timer can be had.
    virtual void Wait(std::chrono::milliseconds duration) = 0;

    // Whether the operator has asked to stop, as of the last pump.
    virtual bool CancelRequested() const = 0;
    // Drops a request to stop given so far.
    virtual void ForgetCancel() = 0;

    // Whether EEPROM data is to be written, asked at the moment it matters.
    virtual bool EepromOn() = 0;
};

}  // namespace tervolt::engine
