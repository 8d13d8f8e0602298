// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The time left of a download, from the measured time per record: a moving
// average of the last few records, so a slow start (the first packet waits
// for the chip to erase) or a change of pace weighs only for a while. The
// records still to come are estimated from the progress, which counts lines.

#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace tervolt::cli {

class RecordEta {
public:
    using Clock = std::chrono::steady_clock;

    // A record was written at `now`.
    void Written(Clock::time_point now = Clock::now()) {
        if (last_) {
            gaps_[next_] = std::chrono::duration<double>(now - *last_).count();
            next_ = (next_ + 1) % gaps_.size();
            if (count_ < gaps_.size())
                ++count_;
        }
        last_ = now;
    }

    // Seconds left for `records` written so far at `percent`; nothing until
    // two records give a pace.
    std::optional<double> SecondsLeft(std::size_t records, int percent) const {
        if (count_ == 0 || percent <= 0 || records == 0)
            return std::nullopt;
        if (percent >= 100)
            return 0.0;
        double sum = 0;
        for (std::size_t i = 0; i < count_; ++i) sum += gaps_[i];
        const double perRecord = sum / static_cast<double>(count_);
        const double left = static_cast<double>(records) * (100 - percent) / percent;
        return perRecord * left;
    }

    // "ETA 12 s", to the nearest second, or empty when no pace is known
    // yet. (Rounded up, a fifth of a second left would read as a second.)
    std::string Text(std::size_t records, int percent) const {
        const auto left = SecondsLeft(records, percent);
        if (!left)
            return {};
        char text[32];
        std::snprintf(text, sizeof text, "ETA %.0f s", std::round(*left));
        return text;
    }

private:
    std::array<double, 8> gaps_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
    std::optional<Clock::time_point> last_;
};

}  // namespace tervolt::cli
