// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A port opened as a download opens it, on a bare pseudo-terminal at 19200 Bd with
// the exchange timeouts, the master side left to the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "engine/port_setup.h"
#include "tests/engine/pty_pair.h"
#include "tests/support/recording_display.h"

namespace tervolt::test {

class OpenPort : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(OpenCom(port, display, pty.slavePath, 19200)); }

    // Sends each chunk of bytes at its time after the call, on a thread.
    using Chunk = std::pair<std::chrono::milliseconds, std::vector<std::uint8_t>>;
    std::thread Schedule(std::vector<Chunk> chunks) {
        return std::thread([this, chunks = std::move(chunks)] {
            const auto start = std::chrono::steady_clock::now();
            for (const auto& [at, bytes] : chunks) {
                std::this_thread::sleep_until(start + at);
                pty.Send(bytes);
            }
        });
    }

    PtyPair pty;
    RecordingDisplay display;
    std::unique_ptr<serial::SerialPort> owned = serial::MakePosixSerialPort();
    serial::SerialPort& port = *owned;
};

}  // namespace tervolt::test
