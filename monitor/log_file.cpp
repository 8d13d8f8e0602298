// SPDX-License-Identifier: GPL-2.0-or-later
#include "monitor/monitor.h"

namespace tervolt::monitor {
namespace {

// A line this long without its end is written as it is, so a program that
// never sends a line break cannot make the log hold everything back.
constexpr std::size_t kLongestHeld = 4096;

}  // namespace

Result<std::unique_ptr<LogFile>> OpenLogFile(const std::string& path) {
    std::unique_ptr<LogFile> log(new LogFile);
    if (const int error = log->file_.Open(path))
        return Refusal{AppendErrorText(error)};
    return log;
}

std::optional<Refusal> LogFile::Write(std::string_view text) {
    if (!file_.IsOpen())
        return Refusal{"the log is closed"};
    // Whole lines reach the file at once; a line still being received waits
    // until its end comes.
    const std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos) {
        held_.append(text);
        if (held_.size() < kLongestHeld)
            return std::nullopt;
        return WriteOut({});
    }
    auto failed = WriteOut(text.substr(0, end + 1));
    held_.assign(text.substr(end + 1));
    return failed;
}

std::optional<Refusal> LogFile::WriteOut(std::string_view text) {
    const std::string lines = held_ + std::string(text);
    held_.clear();
    // A later line may find room again, so each is tried.
    if (const int error = file_.Append(lines))
        return Refusal{AppendErrorText(error)};
    return std::nullopt;
}

std::optional<Refusal> LogFile::Close() {
    std::optional<Refusal> failed;
    if (!held_.empty() && file_.IsOpen())
        failed = WriteOut({});
    held_.clear();
    file_.Close();
    return failed;
}

}  // namespace tervolt::monitor
