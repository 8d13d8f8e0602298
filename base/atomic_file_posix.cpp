// SPDX-License-Identifier: GPL-2.0-or-later
#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <utility>

#include "base/unique_fd.h"

namespace tervolt::base {
namespace {

// A temporary file that is removed unless it was renamed into place.
class TempFile {
public:
    TempFile() = default;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (!path_.empty()) {
            const int saved = errno;  // the caller reports why the save failed
            ::unlink(path_.c_str());
            errno = saved;
        }
    }
    void Own(std::string path) { path_ = std::move(path); }
    void Renamed() { path_.clear(); }

private:
    std::string path_;
};

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file a symbolic link leads to; `path` itself for anything else,
// including a link that leads nowhere.
std::string FinalTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

// Opens a new file beside `target`, named after it, that no one else has.
int CreateBeside(const std::string& target, std::string& tempPath) {
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        tempPath.assign(dir).append(".").append(name).append(".");
        tempPath.append(std::to_string(::getpid())).append(".").append(std::to_string(++counter));
        tempPath.append(".").append(std::to_string(now % 1000000));
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Whether the file at `target` may be replaced, and what it was: a regular
// file this process may write, or nothing yet.
bool MayReplace(const std::string& target, bool& exists, struct stat& old) {
    exists = ::stat(target.c_str(), &old) == 0;
    if (!exists)
        return errno == ENOENT;
    if (!S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return ::access(target.c_str(), W_OK) == 0;
}

// Gives the new file the old one's owner and permissions.
bool KeepOwnerAndMode(int fd, const struct stat& old) {
    // Owner first: changing it may clear the set-id bits the mode restores.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// The rename itself reaches the disk with the directory; the new file is
// already in place whether or not this succeeds.
void SyncDirectoryOf(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        ::fsync(dirFd.Get());
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view text,
                           Durability durability) {
    const bool onDisk = durability == Durability::OnDisk;
    const std::string target = FinalTarget(path);
    bool exists = false;
    struct stat old {};
    if (!MayReplace(target, exists, old))
        return false;

    TempFile temp;
    std::string tempPath;
    UniqueFd fd(CreateBeside(target, tempPath));
    if (!fd)
        return false;
    temp.Own(tempPath);

    if (exists && !KeepOwnerAndMode(fd.Get(), old))
        return false;
    if (!WriteAll(fd.Get(), text) || (onDisk && ::fsync(fd.Get()) != 0) || !fd.Close())
        return false;
    if (::rename(tempPath.c_str(), target.c_str()) != 0)
        return false;
    temp.Renamed();
    if (onDisk)
        SyncDirectoryOf(target);
    return true;
}

}  // namespace tervolt::base
