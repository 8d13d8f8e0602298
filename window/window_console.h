// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The window's console on a port the core has opened: read from the view's
// poll timer in short reads, turned into text by the console library, shown
// in the view's pane, and kept (bounded) for Save as. It never opens or
// closes the port: the core owns it, so a download can take it over and
// give it back without the line moving.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "monitor/monitor.h"
#include "serial/serial_port.h"
#include "window/window_view.h"

namespace tervolt::window {

// How often the pane's timer reads the port: often enough that a line
// typed back by the program shows at once, rare enough to cost nothing.
inline constexpr std::chrono::milliseconds kConsoleTick{20};
// What one tick takes at most, so that a stream faster than the pane can
// show still leaves the keys their turn; the rest waits in the driver.
inline constexpr std::size_t kConsoleTickBytes = std::size_t{256} * 1024;
// The text kept for Save as; the oldest goes first.
inline constexpr std::size_t kConsoleKeptBytes = std::size_t{4} * 1024 * 1024;

class WindowConsole {
public:
    explicit WindowConsole(WindowView& view) : view_(view) {}

    bool Shown() const { return shown_; }
    bool Reading() const { return session_ != nullptr; }

    // Reads `port`, which is open, at `baud` (0 leaves its speed), and shows
    // the pane with `title`. False, with nothing shown, when the port
    // refuses the console's settings or the view has no console timer.
    bool Attach(SerialPort& port, std::uint32_t baud, const std::string& title);
    // Stops reading, with what has come since the last tick and the text
    // the formatter held shown; the pane stays and the port stays open for
    // whoever takes it next.
    void Detach();
    // The device went away under the console: detached, and the pane says
    // so on a line of its own and sends no more.
    void DeviceGone();
    // A line of the console's own, "--- text ---", after what has come so
    // far and on a line of its own.
    void Mark(const std::string& text);
    // Detached and the pane hidden.
    void Close();

    // What has arrived since the last tick, shown.
    void Tick();
    // The operator's bytes to the port; false when not all went out.
    bool Send(std::string_view bytes);
    // The device went away under the console (a USB adapter pulled).
    bool Vanished() const { return session_ && session_->Vanished(); }

    void Clear();
    const std::string& Text() const { return text_; }

    // Hex rows or text, time stamps or none: from the next byte on.
    void SetFormat(monitor::FormatOptions options);

private:
    void Show(const std::string& text);

    WindowView& view_;
    monitor::FormatOptions options_;
    std::unique_ptr<monitor::Session> session_;
    bool shown_ = false;
    std::string text_;
};

}  // namespace tervolt::window
