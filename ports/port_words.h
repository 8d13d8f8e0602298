// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The system's own words about serial ports, where Linux and Windows users
// know them by different names: how a device is named, which adapters
// "auto" and "all" take, and where an FTDI latency timer is set.

namespace tervolt::ports {

// The --port help's lines after "COM1 to COM6 (in any case), ".
const char* PortOptionHelp();

// What "auto" and "all" take: "USB or ACM adapter", and in the words of
// --port all "USB or ACM serial adapter".
const char* AdapterKinds();
const char* SerialAdapterKinds();

// The help's words on where an unmapped COMn leads.
const char* UnmappedComHelp();

// How a latency timer of more than 1 ms is set to 1 ms.
const char* LatencyTimerFix();

// Whether the system names a device by a link that stays with the adapter
// (/dev/serial/by-id), which the port table then shows in a column.
bool HasByIdLinks();

}  // namespace tervolt::ports
