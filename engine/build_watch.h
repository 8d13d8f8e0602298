// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A new build of the HEX file noticed as it lands: after the system says
// the file changed, it is left alone until it has stayed unchanged for
// kSettleTime (a build tool may still be writing it), then read once and
// judged: the content written last (SHA-256) is skipped, a file the check
// refuses is told and the next change awaited, anything else is a new build
// to write. Asked with a wait of 0 it only looks, so a front end with a
// single pump can poll it from its timer.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/file_watch.h"
#include "engine/file_check.h"

namespace tervolt::engine {

inline constexpr std::chrono::milliseconds kSettleTime{300};
// How often a file the system says nothing of is looked at (its size and
// time) while a front end waits on other things as well.
inline constexpr std::chrono::milliseconds kUnnotifiedLook{200};

// When a burst of changes has settled: each change starts the quiet anew.
class Settling {
public:
    using Clock = std::chrono::steady_clock;
    void Changed(Clock::time_point now) { last_ = now; }
    // True once, when the quiet since the last change has lasted kSettleTime.
    bool Settled(Clock::time_point now);
    // How long until it may settle; none when no change waits.
    std::optional<std::chrono::milliseconds> Left(Clock::time_point now) const;

private:
    std::optional<Clock::time_point> last_;
};

// What a settled file is.
struct BuildFinding {
    enum class Kind { New, Same, Refused } kind = Kind::New;
    std::string sha256;
    std::string reason;  // why the check refused it
};

// Judges the file's content as it is now against the digest written last.
BuildFinding JudgeBuild(const std::string& path, const MemoryLimits& limits,
                        const std::string& writtenSha256);

class BuildWatch {
public:
    BuildWatch(const std::string& path, MemoryLimits limits);

    // Waits up to `wait` for the file to change and settle; the finding once
    // it has, else nothing.
    std::optional<BuildFinding> Next(std::chrono::milliseconds wait);
    // What a wait that covers other things too watches for the next change
    // (FileWatch::Handle).
    std::intptr_t WaitHandle() const { return watch_.Handle(); }
    // How long until Next(0) should be asked though nothing woke the wait:
    // when the quiet after a change may have lasted kSettleTime, and every
    // kUnnotifiedLook where the system does not notify; none when only a
    // change can bring news.
    std::optional<std::chrono::milliseconds> NextLook() const;
    // The content with this digest is what the boards now hold.
    void Written(const std::string& sha256) { written_ = sha256; }

    // "--- app.hex changed, writing ---" and its kin, without the marks.
    std::string ChangedText() const;
    std::string SameText() const;
    std::string RefusedText(const BuildFinding& finding) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string name_;
    MemoryLimits limits_;
    base::FileWatch watch_;
    Settling settling_;
    std::string written_;
};

}  // namespace tervolt::engine
