// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/file_error.h"

#include <cerrno>

namespace tervolt::base {

// Turns an errno value into a fixed message, with related values sharing one text; a value without
// a text of its own shows its number, so EIO (5 on Linux) gives "I/O error 5".
std::string FileErrorText(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "File not found";
        case ENAMETOOLONG:
        case EINVAL:
            return "Invalid filename";
        case EMFILE:
        case ENFILE:
            return "Too many open files";
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return "File access denied";
        case ENOSPC:
            return "Disk full";
        // Another program holds the file locked for writing.
        case EWOULDBLOCK:
            // Fixed at 32 on every system, whereas the value of EWOULDBLOCK differs between them.
            return "I/O error 32";
        default:
            return "I/O error " + std::to_string(error);
    }
}

}  // namespace tervolt::base
