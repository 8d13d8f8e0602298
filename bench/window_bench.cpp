// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-bench-window: the host cost per accepted write exchange when the
// window is the operator's display (Qt's event pump at every exchange), on
// the offscreen platform against the instant virtual target, held against
// the bare pty round trip taken in turns with it.
// Usage: tervolt-bench-window [--quick]

#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/bench_support.h"
#include "engine/hex_record.h"
#include "engine/port_setup.h"
#include "ui/main_window.h"

namespace {

using namespace tervolt;
using namespace tervolt::bench;

// The window pumps Qt's events at every exchange, so that Cancel and the
// keys are heard: one pass of the event loop with nothing pending costs a
// few system calls, about what the round trip's own cost, so twice the bare
// round trip is ample.
constexpr double kWindowLimit = 2.0;

int Measure(unsigned count) {
    sim::VirtualTarget target;
    {
        std::ofstream ini("tervolt.ini");
        ini << "[Ports]\nCOM1=" << target.DevicePath()
            << "\n[Setup]\nFile=" << std::filesystem::current_path().string()
            << "/program.hex\nPort=COM1\nSpeed=56000\nEeprom=0\n";
        std::ofstream("program.hex", std::ios::binary) << ProgramHex(std::min(count, kMostRecords));
    }
    ui::MainWindow mainWindow;
    mainWindow.show();
    QApplication::processEvents();

    std::printf(
        "Host cost per accepted write exchange, the window (offscreen), 16-byte record, 56000 "
        "Bd,\ninstant target; taken in turns with the bare pty round trip\n");
    // The window as the operator of each exchange, on a port of the
    // benchmark's own.
    const auto port = serial::MakePosixSerialPort();
    if (!OpenCom(*port, mainWindow.Core(), target.DevicePath(), 56000))
        return 1;
    BareRoundTrip bare;
    const auto times =
        TimeInTurns({[&bare] { return bare(); }, ExchangeSampler(*port, mainWindow.Core())}, count);
    const Summary floor = Summarise(times[0]);
    PrintFigure("bare pty round trip (no engine)", floor);
    const bool within = PrintAgainst("window", Summarise(times[1]), floor, kWindowLimit);
    port->Close();

    // A whole run from the Write command: record to record as the target
    // sees them arrive, which adds the line reading and the progress bar.
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    target.ClearRecord();
    target.OnCommand([&](const sim::ReceivedCommand& command) {
        if (command.command != engine::kWriteCommand)
            return;
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
    });
    mainWindow.findChild<QPushButton*>(QStringLiteral("writeButton"))->click();
    if (mainWindow.LastOutcome() != engine::RunOutcome::Success)
        return 1;
    target.OnCommand(nullptr);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back(Micros(arrivals[i] - arrivals[i - 1]));
    // For information: this adds the line reading and the virtual target's
    // own work to the host's.
    PrintFigure("window, record to record", Summarise(gaps));
    std::printf("  verdict: %s\n",
                within ? "every ratio within its limit" : "a ratio is OVER its limit");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("tervolt-bench-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    int status = 1;
    try {
        status = Measure(quick ? 1000 : 5000);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervolt-bench-window: %s\n", e.what());
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(scratch);
    return status;
}
