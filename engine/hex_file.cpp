// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/hex_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/run_error.h"

namespace tervolt {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

// 64-bit FNV-1a: cheap, byte by byte, and plenty to tell two versions of a
// file apart (this guards against accidents, not against an adversary).
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

std::uint64_t Hash(std::uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kHashPrime;
    return hash;
}

[[noreturn]] void ThrowFileError(int error) {
    throw RunError(FileErrorText(error));
}

}  // namespace

HexFile::HexFile(const std::string& path)
    : path_(path), buffer_(new char[kChunkSize]), reader_([this] { return ReadChunk(); }) {
    digest_.hash = kHashStart;
    // Looked at before opening, so a FIFO or a device is never opened at all.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        ThrowFileError(errno);
    if (!S_ISREG(st.st_mode))
        return;
    // O_NONBLOCK: should a FIFO be swapped in between the look and the open,
    // the open must not wait for a writer.
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd_)
        ThrowFileError(errno);
    if (::fstat(fd_.Get(), &st) != 0)
        ThrowFileError(errno);
    if (!S_ISREG(st.st_mode)) {
        fd_.Reset();
        return;
    }
    if (::flock(fd_.Get(), LOCK_SH | LOCK_NB) != 0)
        ThrowFileError(errno);
    digest_.regular = true;
    digest_.device = st.st_dev;
    digest_.inode = st.st_ino;
    digest_.sizeAtOpen = st.st_size;
}

std::string_view HexFile::ReadChunk() {
    if (!fd_)
        return {};
    for (;;) {
        const ssize_t got = ::read(fd_.Get(), buffer_.get(), kChunkSize);
        if (got >= 0) {
            const std::string_view chunk(buffer_.get(), static_cast<std::size_t>(got));
            digest_.bytes += chunk.size();
            digest_.hash = Hash(digest_.hash, chunk);
            return chunk;
        }
        if (errno != EINTR)
            ThrowFileError(errno);
    }
}

bool HexFile::Next(std::string& line) {
    if (!reader_.Next(line))
        return false;
    ++digest_.lines;
    return true;
}

std::size_t HexFile::CountLines() {
    std::size_t count = 0;
    std::string line;
    while (Next(line)) ++count;
    return count;
}

PassDigest HexFile::ReadRest() {
    CountLines();
    // Past a Ctrl-Z the text has ended, yet the bytes still tell versions apart.
    while (!ReadChunk().empty()) {
    }
    struct stat st {};
    if (fd_ && ::fstat(fd_.Get(), &st) == 0)
        digest_.sizeAtEnd = st.st_size;
    struct stat atPath {};
    digest_.stillAtPath = digest_.regular && ::stat(path_.c_str(), &atPath) == 0 &&
                          atPath.st_dev == digest_.device && atPath.st_ino == digest_.inode;
    return digest_;
}

}  // namespace tervolt
