// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/build_watch.h"

#include <algorithm>
#include <utility>

#include "base/system_path.h"
#include "engine/run_error.h"
#include "engine/sha256.h"
#include "engine/texts.h"

namespace tervolt::engine {

// Waits until a changed build file has been quiet for kSettleTime, then judges it. Next() passes
// each change watch_ reports to settling_, and once that has settled, JudgeBuild compares the
// file's hash with written_ and checks its contents against the limits.
bool Settling::Settled(Clock::time_point now) {
    if (!last_ || now - *last_ < kSettleTime)
        return false;
    // Forgotten once told, so one burst of changes is judged once.
    last_.reset();
    return true;
}

std::optional<std::chrono::milliseconds> Settling::Left(Clock::time_point now) const {
    if (!last_)
        return std::nullopt;
    // Rounded up: 0.4 ms left gives a wait of 1 ms, where 0 would make Next() spin. An overdue
    // time gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*last_ + kSettleTime - now);
    return std::max(left, std::chrono::milliseconds(0));
}

BuildFinding JudgeBuild(const std::string& path, const MemoryLimits& limits,
                        const std::string& writtenSha256) {
    BuildFinding finding;
    finding.sha256 = FileSha256(path);
    if (finding.sha256.empty()) {
        finding.kind = BuildFinding::Kind::Refused;
        finding.reason = kBuildUnreadable;
        return finding;
    }
    // Compared before the check, so a build already written is not parsed again.
    if (finding.sha256 == writtenSha256) {
        finding.kind = BuildFinding::Kind::Same;
        return finding;
    }
    try {
        const FileCheck check = CheckHexFile(path, limits);
        if (check.verdict != FileCheck::Verdict::Ok) {
            finding.kind = BuildFinding::Kind::Refused;
            finding.reason = RefusalReason(check);
        }
    } catch (const RunError& e) {
        // A check that throws becomes a refusal too, so a RunError from it does not end the watch.
        finding.kind = BuildFinding::Kind::Refused;
        finding.reason = e.what();
    }
    return finding;
}

BuildWatch::BuildWatch(const std::string& path, MemoryLimits limits)
    : path_(path),
      name_(base::PathText(base::SystemPath(path).filename())),
      limits_(std::move(limits)),
      watch_(base::SystemPath(path)) {}

std::optional<BuildFinding> BuildWatch::Next(std::chrono::milliseconds wait) {
    using Clock = Settling::Clock;
    const auto until = Clock::now() + wait;
    // The system is asked at least once, so a wait of 0 still hears it.
    for (bool first = true;; first = false) {
        const auto now = Clock::now();
        // Asked before the deadline, so a change that settles just as the wait ends is still
        // reported.
        if (settling_.Settled(now))
            return JudgeBuild(path_, limits_, written_);
        if (!first && now >= until)
            return std::nullopt;
        auto step = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                             std::chrono::milliseconds(0));
        // With 1000 ms to wait and 200 ms left to settle, the step is 200 ms.
        if (const auto left = settling_.Left(now))
            step = std::min(step, *left);
        if (watch_.Wait(step))
            settling_.Changed(Clock::now());
    }
}

std::optional<std::chrono::milliseconds> BuildWatch::NextLook() const {
    std::optional<std::chrono::milliseconds> look = settling_.Left(Settling::Clock::now());
    // Without notifications a change is found only by looking, so the caller gets a limit even
    // when nothing is settling.
    if (!watch_.Notifies())
        look = look ? std::min(*look, kUnnotifiedLook) : kUnnotifiedLook;
    return look;
}

std::string BuildWatch::ChangedText() const {
    return name_ + kBuildChanged;
}

std::string BuildWatch::SameText() const {
    return name_ + kBuildSame;
}

std::string BuildWatch::RefusedText(const BuildFinding& finding) const {
    return name_ + ": " + finding.reason + kBuildRefusedTail;
}

}  // namespace tervolt::engine
