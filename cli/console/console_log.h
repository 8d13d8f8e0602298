// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The console's --log, as one board's console and several boards' consoles
// keep it: opened before the console starts, and the first failure to write
// it told once, in the same words, however many writes fail after it.

#include <memory>
#include <optional>
#include <string>

#include "monitor/monitor.h"

namespace tervolt::cli {

class ConsoleLog {
public:
    // Opens `path` when given; the text to tell when it cannot be opened.
    std::optional<std::string> Open(const std::optional<std::string>& path);
    // `text` in the log, when there is one; the text to tell on the first
    // failure only.
    std::optional<std::string> Write(const std::string& text);
    // Closes it; the text to tell when this is the first failure.
    std::optional<std::string> Close();
    // Whether a write or the close failed.
    bool Failed() const { return failed_; }

private:
    std::optional<std::string> Told(const std::optional<base::Refusal>& failure);

    std::string path_;
    std::unique_ptr<monitor::LogFile> file_;
    bool failed_ = false;
};

}  // namespace tervolt::cli
