// SPDX-License-Identifier: GPL-2.0-or-later
#include "monitor/monitor.h"

namespace tervolt::monitor {
namespace {

// A line this long without its end is written as it is, so a program that
// never sends a line break cannot make the log hold everything back.
constexpr std::size_t kLongestHeld = 4096;

}  // namespace

bool LogFile::Open(const std::string& path) {
    Close();
    error_ = file_.Open(path);
    return error_ == 0;
}

bool LogFile::Write(std::string_view text) {
    if (!file_.IsOpen())
        return false;
    // Whole lines reach the file at once; a line still being received waits
    // until its end comes.
    const std::size_t end = text.rfind('\n');
    if (end == std::string_view::npos) {
        held_.append(text);
        return held_.size() < kLongestHeld || WriteOut({});
    }
    const bool written = WriteOut(text.substr(0, end + 1));
    held_.assign(text.substr(end + 1));
    return written;
}

bool LogFile::WriteOut(std::string_view text) {
    const std::string lines = held_ + std::string(text);
    held_.clear();
    // A later line may find room again, so each is tried; the reason kept
    // is the last failure's.
    if (const int error = file_.Append(lines)) {
        error_ = error;
        return false;
    }
    return true;
}

bool LogFile::Close() {
    const bool written = held_.empty() || !file_.IsOpen() || WriteOut({});
    held_.clear();
    file_.Close();
    return written;
}

std::string LogFile::Error() const {
    return error_ == 0 ? std::string() : base::AppendErrorText(error_);
}

}  // namespace tervolt::monitor
