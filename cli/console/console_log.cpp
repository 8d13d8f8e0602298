// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/console/console_log.h"

namespace tervolt::cli {

// Keeps an optional log file: without a path file_ stays null and Write and Close do nothing,
// while their failures pass through Told, which lets one message out.
std::optional<std::string> ConsoleLog::Open(const std::optional<std::string>& path) {
    if (!path)
        return std::nullopt;
    path_ = *path;
    auto opened = monitor::OpenLogFile(path_);
    if (!opened)
        return "tervolt-cli: cannot open " + path_ +
               " for the console log: " + opened.error().reason;
    file_ = std::move(*opened);
    return std::nullopt;
}

std::optional<std::string> ConsoleLog::Write(const std::string& text) {
    return file_ ? Told(file_->Write(text)) : std::nullopt;
}

std::optional<std::string> ConsoleLog::Close() {
    return file_ ? Told(file_->Close()) : std::nullopt;
}

std::optional<std::string> ConsoleLog::Told(const std::optional<base::Refusal>& failure) {
    // Later failures return nothing, but failed_ stays set, so Failed() still reports the loss
    // when the console picks its exit status.
    if (!failure || failed_)
        return std::nullopt;
    failed_ = true;
    return "tervolt-cli: cannot write the console log " + path_ + ": " + failure->reason;
}

}  // namespace tervolt::cli
