// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/run/build_watch.h"
#include "cli/exit_status.h"

#include <algorithm>
#include <ostream>
#include <system_error>
#include <utility>

#include "base/system_path.h"
#include "cli/run/board.h"
#include "cli/run/sha256.h"
#include "engine/run_error.h"

namespace tervolt::cli {

FileStamp StampOf(const std::filesystem::path& file) {
    std::error_code error;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(file, error);
    if (error)
        return {};
    stamp.written = std::filesystem::last_write_time(file, error);
    return error ? FileStamp{} : stamp;
}

bool Settling::Settled(Clock::time_point now) {
    if (!last_ || now - *last_ < kSettleTime)
        return false;
    last_.reset();
    return true;
}

std::optional<std::chrono::milliseconds> Settling::Left(Clock::time_point now) const {
    if (!last_)
        return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*last_ + kSettleTime - now);
    return std::max(left, std::chrono::milliseconds(0));
}

BuildFinding JudgeBuild(const std::string& path, const MemoryLimits& limits,
                        const std::string& writtenSha256) {
    BuildFinding finding;
    finding.sha256 = FileSha256(path);
    if (finding.sha256.empty()) {
        finding.kind = BuildFinding::Kind::Refused;
        finding.reason = "cannot be read";
        return finding;
    }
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
        finding.kind = BuildFinding::Kind::Refused;
        finding.reason = e.what();
    }
    return finding;
}

BuildWatch::BuildWatch(const std::string& path, MemoryLimits limits)
    : path_(path),
      name_(PathText(SystemPath(path).filename())),
      limits_(std::move(limits)),
      watch_(SystemPath(path)) {}

std::optional<BuildFinding> BuildWatch::Next(std::chrono::milliseconds wait) {
    using Clock = Settling::Clock;
    const auto until = Clock::now() + wait;
    // The system is asked at least once, so a wait of 0 still hears it.
    for (bool first = true;; first = false) {
        const auto now = Clock::now();
        if (settling_.Settled(now))
            return JudgeBuild(path_, limits_, written_);
        if (!first && now >= until)
            return std::nullopt;
        auto step = std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now),
                             std::chrono::milliseconds(0));
        if (const auto left = settling_.Left(now))
            step = std::min(step, *left);
        if (watch_.Wait(step))
            settling_.Changed(Clock::now());
    }
}

std::optional<std::chrono::milliseconds> BuildWatch::NextLook() const {
    std::optional<std::chrono::milliseconds> look = settling_.Left(Settling::Clock::now());
    if (!watch_.Notifies())
        look = look ? std::min(*look, kWatchStep) : kWatchStep;
    return look;
}

std::string BuildWatch::ChangedText() const {
    return name_ + " changed, writing";
}

std::string BuildWatch::SameText() const {
    return name_ + " rewritten with the same content, not written";
}

std::string BuildWatch::RefusedText(const BuildFinding& finding) const {
    return name_ + ": " + finding.reason + "; not written, waiting for the next change";
}

}  // namespace tervolt::cli

namespace tervolt::cli {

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
        status = write();
        // The chips hold it whether or not the program answered.
        if (status == kExitOk || status == kExitNoAnswer)
            watch.Written(finding->sha256);
    }
    return status;
}

}  // namespace tervolt::cli
