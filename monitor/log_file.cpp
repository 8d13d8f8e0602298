// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/system_path.h"
#include "monitor/monitor.h"

namespace tervolt::monitor {

LogFile::~LogFile() {
    Close();
}

bool LogFile::Open(const std::string& path) {
    Close();
    file_ = OpenFile(path, "ab");
    return file_ != nullptr;
}

bool LogFile::Write(std::string_view text) {
    if (!file_)
        return false;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        return false;
    // Whole lines reach the file at once; a line still being received waits
    // in the buffer until its end comes.
    if (text.find('\n') != std::string_view::npos)
        return std::fflush(file_) == 0;
    return true;
}

void LogFile::Close() {
    if (!file_)
        return;
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace tervolt::monitor
