// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// --watch after a run without a console: each new build the watch finds is
// written again, each finding told as a marked line, until Ctrl-C.

#include <chrono>
#include <functional>
#include <iosfwd>

#include "engine/build_watch.h"

namespace tervolt::cli {

// How long one wait for the file lasts before Ctrl-C is looked at.
inline constexpr std::chrono::milliseconds kWatchStep{200};

// After a run that ended `status`: each new build written by `write` (its
// status), each finding told on `err` as a marked line, until `interrupted`.
// The status of the last write.
int WatchAndWrite(BuildWatch& watch, const std::function<int()>& write, int status,
                  std::ostream& err, const std::function<bool()>& interrupted);

}  // namespace tervolt::cli
