// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// What the console's view shows, gathered between two redraws: a fast
// stream costs one layout per batch, not one per read. The batch holds
// whole UTF-8 characters only (a character split between two reads waits
// for its last byte), and never more lines than the view keeps, so a view
// (Qt or Win32) only turns the text into its own strings and line ends.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tervolt::window {

// Lines the console's text view keeps; the oldest go first.
inline constexpr std::size_t kConsoleScrollBackLines = 10000;
// How long appended text waits to be shown with what follows it.
inline constexpr std::chrono::milliseconds kConsoleBatchWait{50};

// What the view appends at one redraw.
struct ConsoleBatchText {
    std::string text;  // whole UTF-8 characters, at most the scroll-back's lines
    // The batch alone held more lines than the view keeps: what the view
    // shows goes, and `text` is the batch's tail.
    bool replacesShown = false;
};

class ConsoleBatch {
public:
    // Adds what arrived; true when it began a batch, so the view sets its
    // timer once per batch (set again by every read it would never fire in
    // a stream).
    bool Append(std::string_view bytes);
    // The batch to show now; empty when nothing waits.
    ConsoleBatchText Take();
    // Dropped, the character being carried included.
    void Clear();

private:
    std::string batch_;
    std::string carried_;       // the bytes of a character cut short by a read
    std::size_t lineEnds_ = 0;  // in batch_
    bool replacesShown_ = false;

    // The batch cut to the scroll-back's last lines.
    void KeepTail();
};

// How many of the oldest lines a view that shows `shownLines` lines drops
// before it appends text with `newLineEnds` line ends, so that it keeps at
// most kConsoleScrollBackLines: 0 while that holds, else down to three
// quarters of the bound at once, so that trimming stays rare in a stream.
std::size_t ScrollBackCut(std::size_t shownLines, std::size_t newLineEnds);

}  // namespace tervolt::window
