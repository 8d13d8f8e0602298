// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The help's words where each system has its own: what ends a download, and
// what the doctor looks at.

namespace tervolt::cli {

// What the cancel handlers take: "Ctrl-C, SIGTERM, SIGHUP", or on Windows
// "Ctrl-C, Ctrl-Break, closing the console".
const char* CancelEventsHelp();

// The --doctor help's lines: what this system's doctor checks.
const char* DoctorHelp();

}  // namespace tervolt::cli
