// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace tervolt::ui {
namespace {

// Turns the listed signals into calls on the Qt event loop. The handler writes a byte to a
// non-blocking pipe, the notifier sees its read end become readable, and Drain runs the callback
// once per byte. The constructor opens the pipe before it installs the handler.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe of the one QuitSignals alive; -1 when there is none.
volatile sig_atomic_t signalPipe = -1;

// Async-signal-safe: write() and errno only.
extern "C" void OnQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (signalPipe >= 0)
        (void)!::write(signalPipe, &byte, 1);
    errno = saved;
}

void SetHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> close, QObject* parent)
    : QObject(parent), close_(std::move(close)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // no pipe: the signals keep their default effect
    readEnd_.Reset(fds[0]);
    writeEnd_.Reset(fds[1]);
    notifier_ = new QSocketNotifier(readEnd_.Get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    // Set before the handlers go in, so the first signal caught already finds the pipe.
    signalPipe = writeEnd_.Get();
    SetHandler(OnQuitSignal);
}

QuitSignals::~QuitSignals() {
    if (!writeEnd_)
        return;
    SetHandler(SIG_DFL);
    signalPipe = -1;
}

void QuitSignals::Drain() {
    char bytes[64];
    ssize_t n = 0;
    // The pipe is emptied before the first call, so a close_ that re-enters the event loop finds
    // none of these bytes again. Two waiting bytes give two calls.
    int arrived = 0;
    while ((n = ::read(readEnd_.Get(), bytes, sizeof bytes)) > 0) arrived += static_cast<int>(n);
    for (int i = 0; i < arrived; ++i) close_();
}

}  // namespace tervolt::ui
