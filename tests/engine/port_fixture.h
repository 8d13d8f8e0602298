// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// An engine whose COM1 is opened on a bare pseudo-terminal at 19200 Bd with
// the exchange timeouts, the master side left to the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/pty_pair.h"
#include "tests/support/recording_display.h"

namespace tervolt::test {

class OpenPort : public testing::Test {
protected:
    void SetUp() override {
        engine.Ports.Set(1, pty.slavePath);
        engine.Setup.Speed = "19200";
        ASSERT_TRUE(engine.OpenCom("COM1"));
    }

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
    Engine engine{display};
    SerialPort& port = engine.PortHandle();
};

}  // namespace tervolt::test
