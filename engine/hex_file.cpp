// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/hex_file.h"

namespace tervolt {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

HexFile::HexFile(const std::string& path)
    : file_(path), buffer_(new char[kChunkSize]), reader_([this] { return ReadChunk(); }) {}

std::string_view HexFile::ReadChunk() {
    return {buffer_.get(), file_.Read(buffer_.get(), kChunkSize)};
}

std::size_t HexFile::CountLines() {
    std::size_t count = 0;
    std::string line;
    while (reader_.Next(line)) ++count;
    return count;
}

}  // namespace tervolt
