// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/win32_error.h"

#include <windows.h>

#include <cerrno>

#include "base/file_error.h"

namespace tervolt::base {

// Groups the Windows codes that stand for one kind of failure under a single errno value and lets
// FileErrorText word it, so both systems draw on one set of texts. A code outside the groups, 0
// included, goes out as its decimal number: 0 gives "I/O error 0".
std::string Win32FileErrorText(std::uint32_t error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return FileErrorText(ENOENT);
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
            return FileErrorText(EINVAL);
        case ERROR_TOO_MANY_OPEN_FILES:
            return FileErrorText(EMFILE);
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return FileErrorText(EACCES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileErrorText(ENOSPC);
        default:
            // ERROR_SHARING_VIOLATION is 32 itself: a writer holds the file.
            return "I/O error " + std::to_string(error);
    }
}

}  // namespace tervolt::base
