// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/window_console.h"

#include "serial/timeouts.h"

namespace tervolt::window {
namespace {

// A read ends at 1 ms, or once the line has been quiet for 1 ms: the timer
// comes back soon enough, and the UI thread is never held waiting.
constexpr CommTimeouts kTickReads{1, 0, 1, 0, 0};

bool SetTickReads(SerialPort& port) {
    CommTimeouts current;
    return port.GetTimeouts(current) && port.SetTimeouts(WithReadFields(current, kTickReads));
}

}  // namespace

bool WindowConsole::Attach(SerialPort& port, std::uint32_t baud, const std::string& title) {
    Detach();
    auto session = std::make_unique<monitor::Session>(port, options_);
    if (!session->Start(baud) || !SetTickReads(port))
        return false;
    if (!view_.StartConsoleTimer(kConsoleTick))
        return false;
    session_ = std::move(session);
    shown_ = true;
    view_.ShowConsole(true, title);
    view_.EnableConsoleSend(true);
    return true;
}

void WindowConsole::Detach() {
    if (!session_)
        return;
    view_.StopConsoleTimer();
    // Whoever takes the port next starts by dropping what waits in it.
    Tick();
    Show(session_->Flush());
    session_.reset();
}

void WindowConsole::DeviceGone() {
    Detach();
    Mark(monitor::kDeviceWentAway);
    view_.EnableConsoleSend(false);
}

void WindowConsole::Mark(const std::string& text) {
    if (session_) {
        Tick();
        Show(session_->Flush());
    }
    const bool lineOpen = !text_.empty() && text_.back() != '\n';
    Show(std::string(lineOpen ? "\n" : "") + "--- " + text + " ---\n");
}

void WindowConsole::Close() {
    Detach();
    if (shown_)
        view_.ShowConsole(false, {});
    shown_ = false;
}

void WindowConsole::Tick() {
    if (!session_)
        return;
    std::string text;
    const std::uint64_t before = session_->BytesReceived();
    while (session_->BytesReceived() - before < kConsoleTickBytes) {
        const std::uint64_t got = session_->BytesReceived();
        text += session_->Poll();
        if (session_->BytesReceived() == got)
            break;
    }
    Show(text);
}

bool WindowConsole::Send(std::string_view bytes) {
    return session_ && session_->Send(bytes);
}

void WindowConsole::Clear() {
    text_.clear();
    view_.ClearConsole();
}

void WindowConsole::SetFormat(monitor::FormatOptions options) {
    options_ = options;
    if (!session_)
        return;
    // A new formatter on the same port: what the old one held goes out in
    // the old form first.
    Show(session_->Flush());
    session_ = std::make_unique<monitor::Session>(session_->Port(), options_);
}

void WindowConsole::Show(const std::string& text) {
    if (text.empty())
        return;
    text_ += text;
    if (text_.size() > kConsoleKeptBytes) {
        // Cut at a line start, so the saved text begins with a whole line.
        std::size_t cut = text_.size() - kConsoleKeptBytes * 3 / 4;
        const std::size_t lineEnd = text_.find('\n', cut);
        if (lineEnd != std::string::npos)
            cut = lineEnd + 1;
        text_.erase(0, cut);
    }
    view_.AppendConsole(text);
}

}  // namespace tervolt::window
