// SPDX-License-Identifier: GPL-2.0-or-later
// The exit status of a second signal, shared by both systems' handlers.
#include <atomic>

#include "cli/system/interrupt.h"

#include "cli/exit_status.h"

namespace tervolt::cli {
namespace {

// Boards begun whose end command the bootloader has not acknowledged (yet,
// or ever). Read by a signal handler, so lock-free.
std::atomic<int> unacknowledged{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void BoardBegun() {
    unacknowledged.fetch_add(1);
}

void BoardEndAcknowledged() {
    unacknowledged.fetch_sub(1);
}

int SecondSignalStatus() {
    return unacknowledged.load() == 0 ? kExitOk : kExitCancelled;
}

}  // namespace tervolt::cli
