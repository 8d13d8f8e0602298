// SPDX-License-Identifier: GPL-2.0-or-later
// Ports as udev names them.
#include "ports/port_words.h"

namespace tervolt::ports {

// Supplies fixed wording for help and messages as string literals, which last as long as the
// program, so a caller may keep the pointers and must not free them.
const char* PortOptionHelp() {
    return "auto for the one USB\n"
           "or ACM adapter plugged in, all for every one, or a\n"
           "device such as /dev/ttyUSB0 or ttyUSB0; given more\n"
           "than once, writes every board at once";
}

const char* AdapterKinds() {
    // LookUpAuto puts this right after "auto: no ", so it stays singular and without an article.
    return "USB or ACM adapter";
}

const char* SerialAdapterKinds() {
    return "USB or ACM serial adapter";
}

const char* UnmappedComHelp() {
    return "COMn is the device its \"Ports\" section names, or else the n-th port\n"
           "found: on-board ports first, then adapters by their by-id name.\n";
}

bool HasByIdLinks() {
    return true;
}

const char* LatencyTimerFix() {
    return "a udev rule can set it to 1 ms";
}

}  // namespace tervolt::ports
