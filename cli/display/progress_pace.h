// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How often progress is told, the same for one board and for each board of
// a batch: a plain line once per tenth of the way, and a redraw that only
// moves a clock or a count no more often than its interval.

#include <chrono>
#include <cstddef>

namespace tervolt::cli {

class ProgressPace {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressPace(std::chrono::milliseconds redrawInterval) : interval_(redrawInterval) {}

    // Whether a plain progress line is due, and if so taken as told. At 100 %
    // also when the count moved, since the last record is written after its
    // line set the progress.
    bool PlainLineDue(int percent, std::size_t records) {
        const int tenth = percent / 10;
        if (tenth == lastTenth_ && (percent < 100 || records == lastRecords_))
            return false;
        lastTenth_ = tenth;
        lastRecords_ = records;
        return true;
    }

    // Whether the interval has passed since the last drawing.
    bool RedrawDue() const { return Clock::now() - lastDrawn_ >= interval_; }
    void Drawn() { lastDrawn_ = Clock::now(); }

private:
    const std::chrono::milliseconds interval_;
    int lastTenth_ = -1;
    std::size_t lastRecords_ = 0;
    Clock::time_point lastDrawn_{};
};

}  // namespace tervolt::cli
