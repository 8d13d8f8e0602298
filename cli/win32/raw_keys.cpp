// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: a console's keys come unbuffered once line input, echo and
// Ctrl-C processing are off; a pipe is asked how much waits before it is
// read, and a file is simply read.
#include <io.h>
#include <windows.h>

#include "cli/system/system.h"

namespace tervolt::cli {

// Takes a console out of line mode while a RawKeys lives, and reads what waits on a descriptor.
// The constructor saves the handle and mode that the destructor puts back; ReadWaitingInput keeps
// no state and picks its test by the handle's type.
struct RawKeys::Saved {
    HANDLE handle;
    DWORD mode;
};

namespace {

HANDLE HandleOf(int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

}  // namespace

bool IsTerminalInput(int fd) {
    DWORD mode = 0;
    return ::GetConsoleMode(HandleOf(fd), &mode) != 0;
}

RawKeys::RawKeys(int fd) {
    const HANDLE handle = HandleOf(fd);
    DWORD mode = 0;
    // A pipe or file has no console mode: saved_ stays empty and the destructor does nothing.
    if (!::GetConsoleMode(handle, &mode))
        return;
    saved_ = std::make_unique<Saved>(Saved{handle, mode});
    const DWORD raw =
        mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    // The mode was not changed, so there is nothing to give back.
    if (!::SetConsoleMode(handle, raw))
        saved_.reset();
}

RawKeys::~RawKeys() {
    if (saved_)
        (void)::SetConsoleMode(saved_->handle, saved_->mode);
}

std::ptrdiff_t ReadWaitingInput(int fd, char* buffer, std::size_t n) {
    const HANDLE handle = HandleOf(fd);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    DWORD waiting = 0;
    switch (::GetFileType(handle)) {
        case FILE_TYPE_CHAR: {
            DWORD events = 0;
            if (!::GetNumberOfConsoleInputEvents(handle, &events))
                return -1;
            if (events == 0 || ::WaitForSingleObject(handle, 0) != WAIT_OBJECT_0)
                return 0;
            break;
        }
        case FILE_TYPE_PIPE:
            if (!::PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr))
                return -1;
            if (waiting == 0)
                return 0;
            // With room for 64 bytes and 5 waiting, 5 are asked for.
            n = n < waiting ? n : waiting;
            break;
        default:
            break;
    }
    DWORD got = 0;
    if (!::ReadFile(handle, buffer, static_cast<DWORD>(n), &got, nullptr))
        return -1;
    // An empty read from a console means nothing typed yet; from a pipe or file it counts as the
    // end.
    return got == 0 ? (::GetFileType(handle) == FILE_TYPE_CHAR ? 0 : -1)
                    : static_cast<std::ptrdiff_t>(got);
}

}  // namespace tervolt::cli
