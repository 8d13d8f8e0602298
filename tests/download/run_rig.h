// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// A download run against the virtual bootloader on a pseudo-terminal: the
// download with a recording operator and a recording port, a scratch
// directory for HEX files, and a script that acts at chosen pump points.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/download.h"
#include "tests/support/recording_display.h"
#include "tests/support/recording_port.h"
#include "tools/hex_image.h"
#include "tools/virtual_target.h"

namespace tervolt::test {

// A data record (type 00) at `byteAddress` with a correct record checksum.
inline std::string DataRecord(std::uint16_t byteAddress, const std::vector<std::uint8_t>& bytes) {
    return sim::HexRecord(byteAddress, 0x00, bytes);
}
inline constexpr std::string_view kEndRecord = ":00000001FF";

// A target behaviour with a few fields set: Behave([](auto& b) { ... }).
template <class Set>
sim::TargetBehaviour Behave(Set set) {
    sim::TargetBehaviour behaviour;
    set(behaviour);
    return behaviour;
}

// A directory of its own under the build tree, removed with its contents.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = std::string(TERVOLT_BINARY_DIR) + "/download-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return path_; }
    // Writes `content` byte for byte into a file of this name; returns its path.
    std::string Write(const std::string& name, std::string_view content) const {
        const std::string path = path_ + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path);
        return path;
    }

private:
    std::string path_;
};

// Acts as the operator: each action runs at the n-th pump (from 1) since the
// Info field last changed to `info`.
class PumpScript {
public:
    void At(std::string info, int n, std::function<void()> act) {
        actions_.push_back({std::move(info), n, std::move(act)});
    }
    void Install(RecordingDisplay& display) {
        display.onPump = [this, &display](int) {
            const std::string* info = nullptr;
            for (auto e = display.events.rbegin(); e != display.events.rend(); ++e) {
                if (e->kind == DisplayEvent::Kind::Info) {
                    info = &e->text;
                    break;
                }
            }
            if (!info)
                return;
            const std::string current = *info;  // an action may add events
            for (auto& a : actions_)
                if (a.info == current && ++a.seen == a.n)
                    a.act();
        };
    }

private:
    struct Action {
        std::string info;
        int n;
        std::function<void()> act;
        int seen = 0;
    };
    std::vector<Action> actions_;
};

class RunRig {
public:
    explicit RunRig(sim::TargetBehaviour behaviour = {})
        : target(behaviour), download(std::make_unique<RecordingPort>(lines)) {
        job.device = target.DevicePath();
        job.baud = 56000;
        display.timerWaitMs = 20;  // the 250 ms is tested on its own
        op.Install(display);
        // The target hears the lines as a board's reset circuit would.
        static_cast<RecordingPort&>(download.Port()).Wire([this](const LineChange& c) {
            target.LineChanged(
                c.line == LineChange::Line::Dtr ? engine::ResetLine::Dtr : engine::ResetLine::Rts,
                c.on);
        });
    }

    // Writes the file and runs the download of it.
    void Run(std::string_view content) { RunFile(dir.Write("run.hex", content)); }
    void RunFile(const std::string& path) {
        job.hexFile = path;
        outcome = engine::RunOutcome::Error;  // unless the run returns
        report = download.Run(job, display);
        outcome = report.outcome;
    }

    // Every display event in order except pumps: "progress:N", "info:...",
    // "box:...", "beep", "timer".
    std::vector<std::string> Trace() const {
        std::vector<std::string> out;
        for (const auto& e : display.events) {
            switch (e.kind) {
                case DisplayEvent::Kind::Box:
                    out.push_back("box:" + e.text);
                    break;
                case DisplayEvent::Kind::Info:
                    out.push_back("info:" + e.text);
                    break;
                case DisplayEvent::Kind::Progress:
                    out.push_back("progress:" + std::to_string(e.value));
                    break;
                case DisplayEvent::Kind::Beep:
                    out.push_back("beep");
                    break;
                case DisplayEvent::Kind::TimerWait:
                    out.push_back("timer");
                    break;
                case DisplayEvent::Kind::Pump:
                    break;
            }
        }
        return out;
    }
    // The modem-line changes after the port was configured (which switches
    // both off), as "DTR+", "DTR-", "RTS+", "RTS-".
    std::vector<std::string> LineTrace() const {
        std::vector<std::string> out;
        for (std::size_t i = 2; i < lines.size(); ++i)
            out.push_back(std::string(lines[i].line == LineChange::Line::Dtr ? "DTR" : "RTS") +
                          (lines[i].on ? "+" : "-"));
        return out;
    }

    sim::VirtualTarget target;
    RecordingDisplay display;
    std::vector<LineChange> lines;  // before the download, whose port logs here
    engine::Download download;
    engine::DownloadJob job;
    engine::RunOutcome outcome = engine::RunOutcome::None;
    engine::RunReport report;
    PumpScript op;
    ScratchDir dir;
};

// Sample records, and the trace every run that reaches the writing starts with.
using Trace = std::vector<std::string>;
inline const std::string D1 = DataRecord(0x0000, {0x8A, 0x01, 0x05, 0x28});
inline const std::string D2 = DataRecord(0x0010, {0x01, 0x02, 0x03, 0x04});
inline const std::string D3 = DataRecord(0x0020, {0xFF, 0xFF});
inline const std::string EndLine(kEndRecord);

inline std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

inline const Trace kStart = {"progress:0", "info:Reset", "timer", "info:Searching for bootloader.",
                             "info:Writing, please wait !"};

inline Trace Then(Trace head, const Trace& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}
inline Trace Then(const Trace& tail) {
    return Then(kStart, tail);
}

}  // namespace tervolt::test
