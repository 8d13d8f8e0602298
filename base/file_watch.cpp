// SPDX-License-Identifier: GPL-2.0-or-later
// What every system's watch shares: the file's metadata, compared where no
// notification comes.
#include "base/file_watch.h"

#include <system_error>

namespace tervolt {

FileStamp StampOf(const std::filesystem::path& file) {
    std::error_code error;
    FileStamp stamp;
    stamp.size = std::filesystem::file_size(file, error);
    if (error)
        return {};
    stamp.written = std::filesystem::last_write_time(file, error);
    return error ? FileStamp{} : stamp;
}

}  // namespace tervolt
