// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/build_watch.h"
#include "cli/exit_status.h"

#include <ostream>

namespace tervolt::cli {

// Writes the board again for each changed build the watch finds, looking at the interrupt between
// steps. Same and refused findings are only told and leave the status alone, so without any write
// the status passed in is returned.
int WatchAndWrite(BuildWatch& watch, const std::function<int()>& write, int status,
                  std::ostream& err, const std::function<bool()>& interrupted) {
    err << "--- watching " << watch.Path() << "; Ctrl-C ends ---\n" << std::flush;
    while (!interrupted()) {
        const auto finding = watch.Next(kWatchStep);
        if (!finding)
            continue;
        if (finding->kind == BuildFinding::Kind::Same) {
            err << "--- " << watch.SameText() << " ---\n" << std::flush;
            continue;
        }
        if (finding->kind == BuildFinding::Kind::Refused) {
            err << "tervolt-cli: " << watch.RefusedText(*finding) << "\n" << std::flush;
            continue;
        }
        err << "--- " << watch.ChangedText() << " ---\n" << std::flush;
        // Only a write that reached the chips is reported back to the watch, with the hash of the
        // finding that triggered it.
        status = write();
        // The chips hold it whether or not the program answered.
        if (status == kExitOk || status == kExitNoAnswer)
            watch.Written(finding->sha256);
    }
    return status;
}

}  // namespace tervolt::cli
