// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-bench-window: the host cost per accepted write exchange when the
// window is the operator's display (Qt's event pump at every exchange), on
// the offscreen platform against the instant virtual target.
// Usage: tervolt-bench-window [--quick]

#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/bench_support.h"
#include "engine/hex_record.h"
#include "engine/port_setup.h"
#include "ui/main_form.h"

namespace {

using namespace tervolt;
using namespace tervolt::bench;

constexpr double kRecordLineMicros56000 = 23 * 10 * 1e6 / 56000;

void Print(const char* what, const Summary& s) {
    std::printf("  %-34s median %7.1f us   p99 %7.1f us   (%.1f%% / %.1f%% of the line time)\n",
                what, s.median, s.p99, 100 * s.median / kRecordLineMicros56000,
                100 * s.p99 / kRecordLineMicros56000);
}

int Measure(unsigned count) {
    VirtualTarget target;
    {
        std::ofstream ini("tervolt.ini");
        ini << "[Ports]\nCOM1=" << target.DevicePath()
            << "\n[Setup]\nFile=" << std::filesystem::current_path().string()
            << "/program.hex\nPort=COM1\nSpeed=56000\nEeprom=0\n";
        std::ofstream("program.hex", std::ios::binary) << ProgramHex(count);
    }
    ui::TMainForm form;
    form.show();
    QApplication::processEvents();

    std::printf(
        "Host cost per accepted write exchange, the window (offscreen), 16-byte record, 56000 "
        "Bd\n");
    // The window as the operator of each exchange, on a port of the
    // benchmark's own.
    const auto port = MakePosixSerialPort();
    if (!OpenCom(*port, form.Core(), target.DevicePath(), 56000))
        return 1;
    TimeExchanges(*port, form.Core(), 200);
    const Summary exchange = Summarise(TimeExchanges(*port, form.Core(), count));
    Print("window", exchange);
    port->Close();

    // A whole run from the Write command: record to record as the target
    // sees them arrive, which adds the line reading and the progress bar.
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    target.ClearRecord();
    target.OnCommand([&](const ReceivedCommand& command) {
        if (command.command != kWriteCommand)
            return;
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
    });
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    if (form.LastOutcome() != RunOutcome::Success)
        return 1;
    target.OnCommand(nullptr);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back(Micros(arrivals[i] - arrivals[i - 1]));
    Print("window, record to record", Summarise(gaps));
    std::printf("  verdict: %s\n", exchange.p99 < kRecordLineMicros56000 * 0.05
                                       ? "within the budget"
                                       : "OVER the budget");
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
