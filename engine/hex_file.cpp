// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/hex_file.h"

#include "engine/run_error.h"

namespace tervolt::engine {
namespace {

constexpr std::size_t kChunkSize = std::size_t{64} * 1024;

// 64-bit FNV-1a: cheap, byte by byte, and plenty to tell two versions of a
// file apart (this guards against accidents, not against an adversary).
constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ull;
constexpr std::uint64_t kHashPrime = 0x100000001b3ull;

std::uint64_t Hash(std::uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * kHashPrime;
    return hash;
}

}  // namespace

// A file the run can no longer read ends the run, as any error nobody in it
// can handle.
HexFile::HexFile(const std::string& path) try
    : path_(path),
      file_(path),
      buffer_(new char[kChunkSize]),
      reader_([this] { return ReadChunk(); }) {
    digest_.hash = kHashStart;
    if (!file_.IsOpen())
        return;
    digest_.regular = true;
    digest_.identity = file_.Identity();
    digest_.sizeAtOpen = file_.Size();
} catch (const base::FileError& e) {
    throw RunError(e.what());
}

std::size_t HexFile::ReadFile(char* buffer, std::size_t n) {
    try {
        return file_.Read(buffer, n);
    } catch (const base::FileError& e) {
        throw RunError(e.what());
    }
}

std::string_view HexFile::ReadChunk() {
    const std::string_view chunk(buffer_.get(), ReadFile(buffer_.get(), kChunkSize));
    digest_.bytes += chunk.size();
    digest_.hash = Hash(digest_.hash, chunk);
    return chunk;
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
    digest_.sizeAtEnd = file_.Size();
    digest_.stillAtPath = digest_.regular && base::RegularFileAt(path_) == digest_.identity;
    return digest_;
}

}  // namespace tervolt::engine
