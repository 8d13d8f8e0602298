// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/system/std_streams.h"

#include <cerrno>

#include "cli/system/system.h"

namespace tervolt::cli {

// Empties the buffer to the descriptor, going on after partial writes. The first failure stays in
// error_, so later calls skip the loop and only reset the buffer.
void FdOutputBuffer::Drain() {
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0 && error_ == 0) {
        const std::ptrdiff_t n = WriteToFd(fd_, data, left);
        if (n > 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write of 0 sets no errno, so EIO stands for it.
            error_ = n < 0 ? errno : EIO;
        }
    }
    // After a failure the rest is dropped: the run must not stop for it.
    setp(buffer_, buffer_ + sizeof buffer_);
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type c) {
    Drain();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    // Success even after a failed write: only sync() and Error() tell of the loss.
    return traits_type::not_eof(c);
}

int FdOutputBuffer::sync() {
    Drain();
    return error_ == 0 ? 0 : -1;
}

}  // namespace tervolt::cli
