// SPDX-License-Identifier: GPL-2.0-or-later
#include "window/console_batch.h"

#include <algorithm>

namespace tervolt::window {
namespace {

// The length of the character whose first byte is `lead`.
std::size_t CharacterLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// Moves the bytes of a character cut short at the end of `bytes` into
// `carried`.
void CarryCutCharacter(std::string& bytes, std::string& carried) {
    const std::size_t size = bytes.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;  // a continuation byte: its lead is further back
        if (byte >= 0xC0 && CharacterLength(byte) > back) {
            carried = bytes.substr(size - back);
            bytes.resize(size - back);
        }
        return;
    }
}

// Where the last `lines` lines of `text` start; `text` has at least that
// many line ends.
std::size_t TailStart(const std::string& text, std::size_t lines) {
    std::size_t at = text.size();
    for (std::size_t ends = 0; ends < lines; ++ends) at = text.rfind('\n', at - 1);
    return at + 1;
}

}  // namespace

bool ConsoleBatch::Append(std::string_view bytes) {
    const bool began = batch_.empty();
    std::string whole = std::move(carried_);
    carried_.clear();
    whole.append(bytes);
    CarryCutCharacter(whole, carried_);
    lineEnds_ += static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n'));
    batch_ += whole;
    // Lines past the scroll-back would be laid out only to be dropped at
    // once; dropped here now and then, so a flood of short reads costs no
    // scan of the batch each.
    if (lineEnds_ >= 2 * kConsoleScrollBackLines)
        KeepTail();
    return began && !batch_.empty();
}

ConsoleBatchText ConsoleBatch::Take() {
    if (lineEnds_ >= kConsoleScrollBackLines)
        KeepTail();
    ConsoleBatchText taken{std::move(batch_), replacesShown_};
    batch_.clear();
    lineEnds_ = 0;
    replacesShown_ = false;
    return taken;
}

void ConsoleBatch::KeepTail() {
    batch_.erase(0, TailStart(batch_, kConsoleScrollBackLines));
    lineEnds_ = kConsoleScrollBackLines - 1;
    replacesShown_ = true;
}

void ConsoleBatch::Clear() {
    batch_.clear();
    carried_.clear();
    lineEnds_ = 0;
    replacesShown_ = false;
}

std::size_t ScrollBackCut(std::size_t shownLines, std::size_t newLineEnds) {
    const std::size_t total = shownLines + newLineEnds;
    if (total <= kConsoleScrollBackLines)
        return 0;
    return std::min(shownLines, total - kConsoleScrollBackLines * 3 / 4);
}

}  // namespace tervolt::window
