// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console after the download: the download's own port kept open, with
// the modem lines as the reset after the end command left them, the
// program's output shown (and logged), the operator's keys sent, until the
// operator ends it. Its keys are those of cli/console/console_keys.h.
// Without a terminal, standard input goes to the port as it comes, and the
// console ends once
// input has ended and the line has been quiet for kInputEndGrace, or on
// SIGINT/SIGTERM.

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/answer/program_answer.h"
#include "cli/console/console_keys.h"
#include "cli/exit_status.h"
#include "cli/options/options.h"
#include "engine/build_watch.h"
#include "engine/reset_plan.h"
#include "monitor/monitor.h"
#include "serial/serial_port.h"

namespace tervolt::cli {

inline constexpr std::chrono::milliseconds kInputEndGrace{1000};

// A console's standard input: what waits on it now, and its end.
class ConsoleInput {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConsoleInput(int in) : in_(in) {}

    // The bytes waiting now (perhaps none), or nothing once a piped input
    // has ended and the line has been quiet for kInputEndGrace since.
    std::optional<std::string_view> Take();
    // Something came from the line: the quiet starts again.
    void Heard() { lastArrival_ = Clock::now(); }

    // What a wait for the next key watches: the input's descriptor, none
    // once the input has ended.
    std::intptr_t WaitHandle() const { return ended_ ? -1 : in_; }
    // How long until Take ends the console; none while the input lasts.
    std::optional<std::chrono::milliseconds> EndIn() const;

private:
    int in_;
    char buffer_[4096];
    bool ended_ = false;
    Clock::time_point lastArrival_ = Clock::now();
};

struct ConsoleJob {
    std::unique_ptr<serial::SerialPort> port;  // open and configured
    std::string device;                // for the texts
    unsigned baud = 0;                 // the console's speed
    MonitorChoices choices;
    // The whole download again on `port` (Ctrl-T f): its exit status; the
    // port is left there, open, when it ended in "All OK !", and when it
    // was refused before the line was touched (kExitUsage: no file, or a
    // file the check refuses), told why.
    std::function<int(std::unique_ptr<serial::SerialPort>& port)> writeAgain;
    bool quiet = false;
    // The program's answer, when one is awaited: begun at the download's
    // "All OK !", fed what the console receives, and begun again after each
    // write of Ctrl-T f. Its status is the console's unless something
    // worse ended it.
    ProgramVerdict* verdict = nullptr;
    bool exitOnVerdict = false;  // the console ends once the verdict is told
    // With --watch: each new build of the file is written as Ctrl-T f
    // would, after a marked line, and the console goes on.
    engine::BuildWatch* watch = nullptr;
    // With --reconnect: the adapter's node opened and set up again once it
    // is back (nullptr while it cannot be opened yet), for a console that
    // waits for it when it goes away instead of ending.
    std::function<std::unique_ptr<serial::SerialPort>(const std::string& device)> reopen = nullptr;
    // The reset after the end command: Ctrl-T r gives it, and the console
    // keeps the lines where it leaves them.
    engine::ResetSequence resetAfter = engine::DefaultResetAfter();
};

// The console's exit status: 0 when the operator ended it, 1 when the
// device went away (and was not awaited) or the log could not be written, or the status of a
// download of Ctrl-T f that did not end in "All OK !" (one refused before
// the line was touched ends nothing).
int RunConsole(ConsoleJob job, std::ostream& out, std::ostream& err, int in);

// The console's display as the choices name them.
monitor::FormatOptions ConsoleFormat(const MonitorChoices& choices);

}  // namespace tervolt::cli
