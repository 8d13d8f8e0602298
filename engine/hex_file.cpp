// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/hex_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "engine/run_error.h"

namespace tervolt {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

[[noreturn]] void ThrowFileError(int error) {
    throw RunError(FileErrorText(error));
}

}  // namespace

HexFile::HexFile(const std::string& path)
    : buffer_(new char[kChunkSize]), reader_([this] { return ReadChunk(); }) {
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd_)
        ThrowFileError(errno);
    if (::flock(fd_.Get(), LOCK_SH | LOCK_NB) != 0)
        ThrowFileError(errno);
}

std::string_view HexFile::ReadChunk() {
    for (;;) {
        const ssize_t got = ::read(fd_.Get(), buffer_.get(), kChunkSize);
        if (got >= 0)
            return {buffer_.get(), static_cast<std::size_t>(got)};
        if (errno != EINTR)
            ThrowFileError(errno);
    }
}

std::size_t HexFile::CountLines() {
    std::size_t count = 0;
    std::string line;
    while (reader_.Next(line)) ++count;
    return count;
}

}  // namespace tervolt
