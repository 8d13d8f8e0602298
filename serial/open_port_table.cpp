// SPDX-License-Identifier: GPL-2.0-or-later
#include "serial/open_port_table.h"

#include <atomic>

namespace tervolt::serial {
namespace {

// Each slot holds a descriptor plus one, so that the zero every slot starts
// with (before any constructor could run) means free, and descriptor 0 can
// still be told apart from it.
constinit std::atomic<int> slots[kOpenPortSlots];
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void RecordOpenPort(int fd) {
    for (auto& slot : slots) {
        int free = 0;
        if (slot.compare_exchange_strong(free, fd + 1))
            return;
    }
}

void ForgetOpenPort(int fd) {
    for (auto& slot : slots) {
        int recorded = fd + 1;
        if (slot.compare_exchange_strong(recorded, 0))
            return;
    }
}

void ForEachOpenPort(void (*visit)(int fd)) {
    for (const auto& slot : slots) {
        const int recorded = slot.load();
        if (recorded != 0)
            visit(recorded - 1);
    }
}

}  // namespace tervolt::serial
