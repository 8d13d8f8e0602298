// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the engine needs of the operator. The window, the command line and the
// tests each implement it, so one engine drives them all.
//
// Texts arrive exactly as the system writes them, line breaks as "\n\r" or
// "\r\n" included; how a line break is rendered is the front end's business.
// All calls come from the one thread that runs the download.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tervolt {

class Display {
public:
    virtual ~Display() = default;

    // A modal message with one OK button; returns when it is dismissed.
    virtual void MessageBox(const std::string& text) = 0;
    // Replaces the text of the Info field.
    virtual void Info(const std::string& text) = 0;
    // Sets the progress bar, 0 to 100.
    virtual void Progress(int percent) = 0;
    // The system's default sound.
    virtual void Beep() = 0;
    // Handles every operator event now waiting (which may run any handler,
    // including ones that cancel or close the port), then returns.
    virtual void PumpEvents() = 0;
    // Starts the 250 ms one-shot timer and pumps events until it has fired.
    // Throws RunError("Not enough timers available") when no timer can be had.
    virtual void TimerWait() = 0;
    // Whether EEPROM data is to be written, asked at the moment it matters.
    virtual bool EepromState() = 0;

    // Optional observation of a write packet that the bootloader accepted,
    // for front ends that count records and bytes. Default: nothing.
    virtual void RecordWritten(std::size_t /*packetBytes*/) {}

    // One request and the reply bytes that came back (fewer than asked for,
    // or none, when the bootloader fell silent).
    struct Exchange {
        std::span<const std::uint8_t> sent;
        std::span<const std::uint8_t> reply;
        // The HEX line a write packet came from; for the end command the last
        // line read; 0 for a probe.
        std::uint64_t line = 0;
        bool accepted = false;
    };
    // Optional observation of every exchange with the bootloader, probes
    // included, for front ends that trace the traffic or say where a run
    // failed. Default: nothing.
    virtual void Exchanged(const Exchange& /*exchange*/) {}
};

}  // namespace tervolt
