// SPDX-License-Identifier: GPL-2.0-or-later
// The Win32 serial port: the communications calls of kernel32, synchronous.
// The driver itself keeps the time limits (COMMTIMEOUTS has the very fields
// of CommTimeouts), so reads and writes are single calls.

#include <windows.h>

#include "base/system_path_win32.h"
#include "serial/line_settings_win32.h"
#include "serial/serial_port.h"

namespace tervolt::serial {

// From here on the lines move only through EscapeCommFunction.
void ApplyRawLine(DCB& dcb, std::uint32_t baud) {
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.fDummy2 = 0;
}

namespace {

// "COM7" is opened as "\\.\COM7", which also reaches ports above COM9; a
// path (a [Ports] entry may hold one) is used as it is.
std::string DevicePath(const std::string& device) {
    if (device.find_first_of("\\/:") != std::string::npos)
        return device;
    return "\\\\.\\" + device;
}

COMMTIMEOUTS ToCommTimeouts(const CommTimeouts& t) {
    return COMMTIMEOUTS{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                        t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                        t.WriteTotalTimeoutConstant};
}

CommTimeouts FromCommTimeouts(const COMMTIMEOUTS& t) {
    return CommTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                        t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                        t.WriteTotalTimeoutConstant};
}

// The driver's queues; the bootloader's packets are far smaller.
constexpr DWORD kQueueSize = 4096;

class Win32SerialPort final : public SerialPort {
public:
    ~Win32SerialPort() override { Close(); }

    bool Open(const std::string& device) override {
        Close();
        lastError_ = 0;
        // No sharing: while the download runs, no other program gets the port.
        HANDLE h = ::CreateFileW(base::SystemName(DevicePath(device)).c_str(),
                                 GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return Fail(::GetLastError());
        // A [Ports] entry may name a plain file; only a character device can
        // be a serial port.
        if (::GetFileType(h) != FILE_TYPE_CHAR) {
            ::CloseHandle(h);
            return Fail(ERROR_BAD_DEVICE);
        }
        handle_ = h;
        haveParameters_ = false;
        vanished_ = false;
        // Advisory: the driver may keep its own sizes.
        (void)::SetupComm(handle_, kQueueSize, kQueueSize);
        return true;
    }

    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

    void Close() override {
        if (!IsOpen())
            return;
        ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

    bool ReadParameters() override {
        if (!IsOpen())
            return false;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!::GetCommState(handle_, &dcb))
            return false;
        parameters_ = dcb;
        haveParameters_ = true;
        return true;
    }

    bool WriteParameters(std::uint32_t baud) override {
        if (!IsOpen() || !haveParameters_ || baud == 0)
            return false;
        DCB dcb = parameters_;
        ApplyRawLine(dcb, baud);
        return ::SetCommState(handle_, &dcb) != 0;
    }

    bool SetTimeouts(const CommTimeouts& timeouts) override {
        if (!IsOpen())
            return false;
        COMMTIMEOUTS t = ToCommTimeouts(timeouts);
        return ::SetCommTimeouts(handle_, &t) != 0;
    }

    bool GetTimeouts(CommTimeouts& timeouts) const override {
        COMMTIMEOUTS t{};
        if (!IsOpen() || !::GetCommTimeouts(handle_, &t))
            return false;
        timeouts = FromCommTimeouts(t);
        return true;
    }

    bool Purge() override {
        return IsOpen() && ::PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR |
                                                    PURGE_RXCLEAR) != 0;
    }

    // A line the driver cannot move (a pseudo-terminal under Wine answers
    // ERROR_NOT_SUPPORTED) is simply left as it is, as on any other system.
    void SetDtr(bool on) override { Escape(on ? SETDTR : CLRDTR); }
    void SetRts(bool on) override { Escape(on ? SETRTS : CLRRTS); }

    std::size_t Write(const std::uint8_t* data, std::size_t n) override {
        if (!IsOpen() || n == 0)
            return 0;
        DWORD done = 0;
        if (!::WriteFile(handle_, data, Clamp(n), &done, nullptr))
            return Gone();
        return done;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t n) override {
        if (!IsOpen() || n == 0)
            return 0;
        DWORD got = 0;
        if (!::ReadFile(handle_, buffer, Clamp(n), &got, nullptr))
            return Gone();
        // Under Wine a read on a line whose other end has gone ends quietly
        // with nothing, like a timeout; asking the driver for the line's
        // state tells the two apart (ERROR_NOT_READY).
        DWORD errors = 0;
        if (got == 0 && !::ClearCommError(handle_, &errors, nullptr))
            return Gone();
        return got;
    }

    bool Vanished() const override { return vanished_; }

    int LastError() const override { return static_cast<int>(lastError_); }

private:
    static DWORD Clamp(std::size_t n) { return n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n); }

    // A synchronous transfer ends short, never in error, when a limit runs
    // out; an error means the device went away (an adapter pulled answers
    // ERROR_ACCESS_DENIED or ERROR_BAD_COMMAND, a closed pseudo-terminal
    // under Wine ERROR_NOT_READY). Nothing was moved.
    std::size_t Gone() {
        vanished_ = true;
        return 0;
    }

    bool Fail(DWORD error) {
        lastError_ = error;
        return false;
    }

    void Escape(DWORD function) {
        if (IsOpen())
            (void)::EscapeCommFunction(handle_, function);
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    DCB parameters_{};
    bool haveParameters_ = false;
    bool vanished_ = false;
    DWORD lastError_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> MakeDevicePort() {
    return std::make_unique<Win32SerialPort>();
}

}  // namespace tervolt::serial
