// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The descriptors of the serial ports this program has open, kept where a
// signal handler may read them: a fixed table of lock-free atomics, with no
// allocation and no lock. The handler that ends the program at once drops
// the modem lines of these ports, and of nothing else the program may have
// inherited (a terminal, another serial line).

namespace tervolt::serial {

// Room for every board of a batch at once. A port beyond it still works;
// only a second signal would not reach its lines (the system lowers them
// anyway when the program's end closes the port).
inline constexpr int kOpenPortSlots = 256;

// Records `fd` as an open port's descriptor, once it is the port's own.
void RecordOpenPort(int fd);

// Takes `fd` out again. Called before the descriptor is closed, so that its
// number, once the system hands it out anew, is never taken for a port's.
void ForgetOpenPort(int fd);

// Calls `visit` with each recorded descriptor. Async-signal-safe: atomic
// loads only.
void ForEachOpenPort(void (*visit)(int fd));

}  // namespace tervolt::serial
