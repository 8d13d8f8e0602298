// SPDX-License-Identifier: GPL-2.0-or-later
// Ports as Windows names them: by their COM names.
#include "ports/port_words.h"

namespace tervolt::ports {

// Holds the Windows wording behind the same functions; the literals last for the whole run and are
// not the caller's to free.
const char* PortOptionHelp() {
    return "auto for the one USB\n"
           "serial adapter plugged in, all for every one, or\n"
           "any other COM port such as COM7 or COM12; given\n"
           "more than once, writes every board at once";
}

const char* AdapterKinds() {
    return "USB serial adapter";
}

const char* SerialAdapterKinds() {
    return "USB serial adapter";
}

// The text carries its own final line break, unlike PortOptionHelp, whose last line is left open.
const char* UnmappedComHelp() {
    return "COMn is the port its \"Ports\" section names, or else the COM port of\n"
           "that name itself.\n";
}

// A COM name is what stays with an adapter here.
bool HasByIdLinks() {
    return false;
}

const char* LatencyTimerFix() {
    return "the port's Advanced settings in Device Manager can set it to 1 ms";
}

}  // namespace tervolt::ports
