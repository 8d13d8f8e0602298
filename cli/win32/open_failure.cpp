// SPDX-License-Identifier: GPL-2.0-or-later
// Windows: the system's own message for the code, and what it usually means
// for a COM port.
#include <windows.h>

#include "cli/system/system.h"

namespace tervolt::cli {
namespace {

std::string SystemMessage(DWORD error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "error " + std::to_string(error);
    ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

}  // namespace

std::string OpenFailureReason(int error, const std::string& device) {
    const auto code = static_cast<DWORD>(error);
    std::string line = device + ": " + SystemMessage(code);
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            line += " (no such port on this machine)";
            break;
        // A COM port that another program has open is refused this way.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            line += " (another program holds the port)";
            break;
        case ERROR_BAD_DEVICE:
            line += " (not a serial port)";
            break;
        default:
            break;
    }
    return line;
}

}  // namespace tervolt::cli
