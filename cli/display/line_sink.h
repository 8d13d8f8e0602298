// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The one output that several boards' threads share. Every call writes whole
// lines under one lock, so no board's line is ever cut by another's. On a
// terminal the sink also keeps a block of status lines, one per board, at
// the bottom of the screen and redraws it in place; lines written meanwhile
// scroll above it.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tervolt::cli {

class LineSink {
public:
    using Clock = std::chrono::steady_clock;

    // `terminal`: `out` understands cursor movement. `statusLines`: the size
    // of the status block (terminal only).
    LineSink(std::ostream& out, bool terminal, std::size_t statusLines);
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;

    bool Terminal() const { return terminal_; }

    // `text` and a line break; several lines when it holds "\n".
    void Line(const std::string& text);

    // Whole lines as they are, each already ended (a console's text, whose
    // line ends are the program's own).
    void WholeLines(std::string_view lines);

    // Replaces status line `index`. The block is redrawn at once when `now`,
    // otherwise when the last drawing is older than the redraw interval.
    void Status(std::size_t index, const std::string& text, bool now = false);

    // Draws the block a last time and leaves it on screen; later lines go
    // below it.
    void EndStatus();

private:
    void EraseBlock();
    void DrawBlock();

    std::mutex mutex_;
    std::ostream& out_;
    const bool terminal_;
    std::vector<std::string> status_;
    bool blockShown_ = false;
    bool statusEnded_ = false;
    Clock::time_point lastDraw_{};
};

}  // namespace tervolt::cli
