// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-bench-window-console: the window's console under a stream. The
// window writes a small program into tervolt-sim, whose program then sends
// N bytes (default 100 MB) of its known pattern as fast as the pty goes; the
// console opens by itself after "All OK !" at 1000000 Bd and shows them. A
// timer of the benchmark's own ticks in the window's event loop all the
// while, and a key is typed into the console's send line every 100 ms: the
// longest gap between two ticks is how long a key could wait for its answer.
// Also reported: the median gap, the bytes shown per second, the process's
// CPU time per MB and its peak memory. The target runs in a process of its
// own, so the CPU time and memory are the window's alone.
// A figure to read, not a timed test.
// Usage: tervolt-bench-window-console [BYTES]

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "tools/virtual_target.h"
#include "ui/console_pane.h"
#include "ui/main_window.h"

namespace {

using namespace tervolt;
using namespace tervolt::bench;

// A key answered within a tenth of a second feels immediate; the longest
// gap between two ticks bounds how long a key waits behind the stream.
constexpr double kLongestGapLimitMs = 100;
constexpr std::chrono::milliseconds kTick{10};
// Ticks between two typed keys.
constexpr unsigned kTicksPerKey = 10;
// The stream has stopped when nothing new was shown for this long.
constexpr std::chrono::seconds kStall{10};

// The window, with every byte its console shows counted and held against
// the stream's pattern. In escaped text the pattern's digits, letters and
// CR LF are shown as they are, so what is shown is the stream itself.
class CountingForm : public ui::MainWindow {
public:
    void AppendConsole(const std::string& text) override {
        if (shown == 0)
            first = Clock::now();
        for (const char c : text) {
            if (!mismatch && static_cast<std::uint8_t>(c) != sim::StreamByte(shown))
                mismatch = shown;
            ++shown;
        }
        last = Clock::now();
        MainWindow::AppendConsole(text);
    }

    std::uint64_t shown = 0;
    std::optional<std::uint64_t> mismatch;
    Clock::time_point first{}, last{};
};

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void WriteSetup(const std::string& device) {
    std::ofstream ini("tervolt.ini");
    ini << "[Ports]\nCOM1=" << device
        << "\n[Setup]\nFile=" << std::filesystem::current_path().string()
        << "/program.hex\nPort=COM1\nSpeed=56000\nEeprom=0\nMonitor=1000000\n"
           "TerminalAfterWriting=1\n";
    std::ofstream("program.hex", std::ios::binary) << ProgramHex(16);
}

// A key typed into the send line, timed from its posting to the line's change.
class KeyTyper {
public:
    explicit KeyTyper(QLineEdit& line) : line_(line) {
        QObject::connect(&line_, &QLineEdit::textChanged, [this] {
            if (!pending_)
                return;
            answers_.push_back(Millis(Clock::now() - *pending_));
            pending_.reset();
        });
    }
    void Type() {
        if (pending_)
            return;  // the last one is still waiting: it counts until answered
        if (line_.text().size() > 60)
            line_.clear();
        pending_ = Clock::now();
        QCoreApplication::postEvent(&line_, new QKeyEvent(QEvent::KeyPress, Qt::Key_A,
                                                          Qt::NoModifier, QStringLiteral("a")));
    }
    const std::vector<double>& Answers() const { return answers_; }
    bool Waiting() const { return pending_.has_value(); }

private:
    QLineEdit& line_;
    std::optional<Clock::time_point> pending_;
    std::vector<double> answers_;
};

int Measure(std::uint64_t bytes) {
    BackgroundChild sim({TERVOLT_SIM_PATH, "--once", "--app-stream", std::to_string(bytes),
                         "--app-baud", "1000000"});
    WriteSetup(sim.FirstLine());
    CountingForm mainWindow;
    mainWindow.show();
    QApplication::processEvents();

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf(
        "The window's console (offscreen) under a stream of %.0f MB at 1000000 Bd on a pty,\n"
        "opened after \"All OK !\"; a %lld ms timer and a key every %lld ms in its event loop\n",
        mb, static_cast<long long>(kTick.count()),
        static_cast<long long>(kTick.count() * kTicksPerKey));
    // The download runs inside the click; the console is open when it returns.
    mainWindow.findChild<QPushButton*>(QStringLiteral("writeButton"))->click();
    if (mainWindow.LastOutcome() != engine::RunOutcome::Success ||
        !mainWindow.Console().isVisible()) {
        std::fprintf(stderr, "tervolt-bench-window-console: the download or console failed\n");
        return 1;
    }
    auto* line = mainWindow.Console().findChild<QLineEdit*>(QStringLiteral("ConsoleLine"));
    KeyTyper typer(*line);

    const double cpuBefore = CpuSeconds();
    const long peakBefore = PeakKilobytes();
    std::vector<Clock::time_point> ticks;
    ticks.reserve(1 << 20);
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTick);
    auto lastProgress = Clock::now();
    std::uint64_t lastShown = 0;
    bool stalled = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        ticks.push_back(now);
        if (ticks.size() % kTicksPerKey == 0)
            typer.Type();
        if (mainWindow.shown != lastShown) {
            lastShown = mainWindow.shown;
            lastProgress = now;
        }
        stalled = now - lastProgress > kStall;
        if (mainWindow.shown >= bytes || mainWindow.mismatch || stalled)
            loop.quit();
    });
    timer.start();
    loop.exec();
    timer.stop();
    // The last batch laid out, so the rate counts the showing too.
    mainWindow.Console().FlushBatch();
    const auto shownEnd = Clock::now();
    const double cpu = CpuSeconds() - cpuBefore;

    std::vector<double> gaps;
    for (std::size_t i = 1; i < ticks.size(); ++i) gaps.push_back(Millis(ticks[i] - ticks[i - 1]));
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const Summary gap = Summarise(gaps);
    const auto& answers = typer.Answers();
    const double longestKey =
        answers.empty() ? 0 : *std::max_element(answers.begin(), answers.end());
    const double seconds = mainWindow.shown ? Seconds(shownEnd - mainWindow.first) : 0;
    const bool whole = mainWindow.shown == bytes && !mainWindow.mismatch;

    if (mainWindow.mismatch)
        std::printf("  shown: WRONG at byte %llu\n",
                    static_cast<unsigned long long>(*mainWindow.mismatch));
    else
        std::printf("  shown: %llu of %llu bytes%s%s\n",
                    static_cast<unsigned long long>(mainWindow.shown),
                    static_cast<unsigned long long>(bytes), whole ? ", byte for byte" : "",
                    stalled ? " (the stream stopped)" : "");
    std::printf("  %zu ticks: longest gap %.1f ms, median %.1f ms, 99th percentile %.1f ms\n",
                ticks.size(), longest, gap.median, gap.p99);
    std::printf("  %zu keys answered%s, the longest in %.1f ms\n", answers.size(),
                typer.Waiting() ? " (one still waiting)" : "", longestKey);
    std::printf("  %.1f MB/s shown (%.2f s from the first byte to the last laid out)\n",
                seconds > 0 ? static_cast<double>(mainWindow.shown) / 1e6 / seconds : 0.0, seconds);
    std::printf(
        "  window CPU time %.2f s, %.1f ms per MB; peak memory %ld KiB (%ld before the "
        "stream)\n",
        cpu, cpu * 1000.0 / mb, PeakKilobytes(), peakBefore);
    const bool within = longest <= kLongestGapLimitMs;
    std::printf(
        "  verdict: longest gap %.1f ms %s the limit of %.0f ms (a key answered within a "
        "tenth of a second)\n",
        longest, within ? "within" : "OVER", kLongestGapLimitMs);
    mainWindow.Console().close();
    sim.Wait(std::chrono::seconds(5));
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000000ull;
    if (bytes == 0) {
        std::fprintf(stderr, "usage: tervolt-bench-window-console [BYTES]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const auto scratch = std::filesystem::temp_directory_path() /
                         ("tervolt-bench-window-console-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    int status = 1;
    try {
        status = Measure(bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervolt-bench-window-console: %s\n", e.what());
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(scratch);
    return status;
}
