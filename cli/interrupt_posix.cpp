// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/interrupt.h"

#include <signal.h>

#include <csignal>

namespace tervolt::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

// Async-signal-safe: a store to a sig_atomic_t, nothing else.
extern "C" void OnInterrupt(int) {
    interrupted = 1;
}

}  // namespace

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress may end early, which only makes the
    // cancel come sooner. The handler falls back to the default after its
    // first signal, so a second Ctrl-C ends the program.
    action.sa_flags = static_cast<int>(SA_RESETHAND);  // 0x80000000: same bits in an int
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() {
    return interrupted != 0;
}

}  // namespace tervolt::cli
