// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A download run against the virtual target with every observation a fault
// test needs: the operator's story, the modem-line log, the open descriptors
// before and after, and how long the run took.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/download.h"
#include "tests/support/recording_display.h"
#include "tests/support/recording_port.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt::faults {

// What each descriptor this process holds right now refers to.
inline std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        targets.push_back(std::filesystem::read_symlink(entry.path(), error).string());
    }
    return targets;
}

// A temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tervolt-faults-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 16-byte data record at byte address 16 * index, CR LF ended.
inline std::string DataRecord(unsigned index) {
    std::vector<std::uint8_t> data(16);
    for (unsigned k = 0; k < 16; ++k) data[k] = static_cast<std::uint8_t>(index * 7 + k);
    return sim::HexRecord(static_cast<std::uint16_t>(16 * index), 0x00, data) + "\r\n";
}

inline std::string HexWithRecords(unsigned count, bool endRecord = true) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += DataRecord(i);
    if (endRecord)
        text += ":00000001FF\r\n";
    return text;
}

class RunFixture : public ::testing::Test {
protected:
    explicit RunFixture(sim::TargetBehaviour behaviour = {}) : target(std::move(behaviour)) {
        auto port = std::make_unique<test::RecordingPort>(lines);
        download = std::make_unique<tervolt::engine::Download>(std::move(port));
        job.device = target.DevicePath();
        job.baud = 56000;
        // The pulses' length is not what these tests are about.
        display.timerWaitMs = 20;
        descriptorsBefore = OpenDescriptors();
    }

    // Runs the download of `path`, remembering how long it took.
    void Download(const std::string& path) {
        const auto start = std::chrono::steady_clock::now();
        job.hexFile = path;
        outcome = engine::RunOutcome::Error;  // unless the run returns
        outcome = download->Run(job, display).outcome;
        elapsed = std::chrono::steady_clock::now() - start;
    }

    // How many write packets the target has logged, once it has logged at
    // least `expected` (or after 2 s): it logs a packet only after its reply
    // is out, by which time the host may have finished its run.
    std::size_t WritePacketsLogged(std::size_t expected) {
        target.WaitFor(
            [&](const std::vector<sim::ReceivedCommand>& record) {
                std::size_t writes = 0;
                for (const auto& c : record) writes += c.command == 0xE3;
                return writes >= expected;
            },
            std::chrono::seconds(2));
        return target.WritePackets().size();
    }

    // Whatever the ending, the run gave back all it took: the port is closed and free for the next
    // opener, DTR is off when the run switches it off, and no descriptor was left open.
    void ExpectNothingLeftBehind(bool dtrSwitchedOff = true, bool targetStillThere = true) {
        EXPECT_FALSE(download->Port().IsOpen());
        const auto descriptors = OpenDescriptors();
        for (const auto& descriptor : descriptors)
            EXPECT_EQ(descriptor.find(dir.Path().string()), std::string::npos)
                << "left open: " << descriptor;
        // The target itself holds the line open until it vanishes.
        if (targetStillThere) {
            EXPECT_EQ(descriptors.size(), descriptorsBefore.size());
        }
        if (dtrSwitchedOff) {
            bool dtr = false;
            for (const auto& change : lines)
                if (change.line == test::LineChange::Line::Dtr)
                    dtr = change.on;
            EXPECT_FALSE(dtr) << "DTR left on";
        }
        bool rts = false;
        for (const auto& change : lines)
            if (change.line == test::LineChange::Line::Rts)
                rts = change.on;
        EXPECT_FALSE(rts) << "RTS left on: target held in reset";
        if (targetStillThere) {
            const int fd = ::open(target.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << "port still held";
            ::close(fd);
        }
    }

    sim::VirtualTarget target;
    test::RecordingDisplay display;
    std::vector<test::LineChange> lines;
    std::unique_ptr<tervolt::engine::Download> download;
    engine::DownloadJob job;
    engine::RunOutcome outcome = engine::RunOutcome::None;
    std::vector<std::string> descriptorsBefore;
    std::chrono::steady_clock::duration elapsed{};
    TempDir dir;
};

}  // namespace tervolt::faults
