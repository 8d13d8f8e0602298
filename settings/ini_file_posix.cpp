// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

namespace tervolt::settings::ini {

FileText ReadFileText(const std::string& path) {
    base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    // A path through a plain file leads nowhere, as one through a missing
    // directory does: no file is there to keep.
    if (!fd)
        return {errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Unreadable,
                {}};
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {ReadStatus::Unreadable, {}};
    if (st.st_size > static_cast<off_t>(kMaxFileBytes))
        return {ReadStatus::TooLarge, {}};

    // The size said may be stale: reading stops one byte past the limit,
    // which is enough to know the file has grown too large.
    FileText result{ReadStatus::Read, {}};
    result.text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[8192];
    while (result.text.size() <= kMaxFileBytes) {
        const std::size_t room = kMaxFileBytes + 1 - result.text.size();
        const ssize_t n = ::read(fd.Get(), buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {ReadStatus::Unreadable, {}};
        if (n == 0)
            return result;
        result.text.append(buffer, static_cast<std::size_t>(n));
    }
    return {ReadStatus::TooLarge, {}};
}

}  // namespace tervolt::settings::ini
