// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The program's exit statuses, which scripts and Makefiles test. Every room
// of the command line may use them; they depend on nothing.

namespace tervolt::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotFound = 3;
// The download ended "All OK !" but the program did not answer as --expect
// and --fail-on ask.
inline constexpr int kExitNoAnswer = 4;
inline constexpr int kExitCancelled = 130;

}  // namespace tervolt::cli
