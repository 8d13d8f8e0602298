// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-bench: what a download costs the host beyond the serial line's own
// time, measured in one run and printed as figures and ratios.
//   1. host cost per accepted write exchange on a pseudo-terminal against the
//      instant virtual target, through the command line's console display;
//   2. a whole 8K-word program downloaded by tervolt-cli into tervolt-sim
//      --pace at each of the six speeds, against the line-time limit;
//   3. the same program written by one tervolt-cli into 1, 4 and 8 paced
//      targets at once at 56000 Bd: the time against one board's, and the
//      host's CPU time per board per exchange;
//   4. HEX reading rate and peak memory for a 100 MB file.
// Usage: tervolt-bench [--word-time MICROSECONDS] [--quick]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "bench/timing_port.h"
#include "cli/console_display.h"
#include "engine/download.h"
#include "engine/hex_file.h"
#include "engine/hex_record.h"
#include "engine/port_setup.h"

namespace tervolt::bench {
namespace {

// A 16-byte record's exchange at 56000 Bd: 21 packet bytes and 2 reply bytes
// at 10 bits each; the host may add 5 % of that.
constexpr double kRecordLineMicros56000 = 23 * 10 * 1e6 / 56000;
constexpr double kHostBudgetMicros = kRecordLineMicros56000 * 0.05;

class QuietDisplay : public Operator {
public:
    void MessageBox(const std::string& text) override { std::cerr << "box: " << text << "\n"; }
    void Info(const std::string&) override {}
    void Progress(int) override {}
    void Beep() override {}
    void Pump() override {}
    void Wait(std::chrono::milliseconds) override {}
    bool CancelRequested() const override { return false; }
    void ForgetCancel() override {}
    bool EepromOn() override { return false; }
};

// A port opened on `device` at 56000 Bd with the download's own settings.
std::unique_ptr<SerialPort> OpenedPort(const std::string& device, Operator& op) {
    auto port = MakePosixSerialPort();
    if (!OpenCom(*port, op, device, 56000))
        throw std::runtime_error("open");
    return port;
}

void PrintExchange(const char* what, const Summary& s) {
    std::printf("  %-34s median %7.1f us   p99 %7.1f us   (%.1f%% / %.1f%% of the line time)\n",
                what, s.median, s.p99, 100 * s.median / kRecordLineMicros56000,
                100 * s.p99 / kRecordLineMicros56000);
}

// The engine's exchanges against `Target`, after a warm-up.
template <typename Target>
void TimeEngineAgainst(const char* label, unsigned count) {
    Target target;
    QuietDisplay display;
    const auto port = OpenedPort(target.DevicePath(), display);
    TimeExchanges(*port, display, 200);
    PrintExchange(label, Summarise(TimeExchanges(*port, display, count)));
}

void ExchangeCost(unsigned count) {
    std::printf(
        "Host cost per accepted write exchange, 16-byte record, 56000 Bd, instant target\n");
    std::printf("  line time of the record: %.0f us; budget (5%%): %.0f us\n",
                kRecordLineMicros56000, kHostBudgetMicros);
    // Where the time goes: the pseudo-terminal itself, then the engine
    // against a target that does nothing but answer.
    PrintExchange("bare pty round trip (no engine)", Summarise(TimeBarePtyRoundTrips(count)));
    TimeEngineAgainst<BareTarget>("engine, bare target", count);
    TimeEngineAgainst<VirtualTarget>("engine, virtual target", count);
    VirtualTarget target;
    DrainedTerminal terminal;
    std::ofstream out(terminal.Path());
    cli::ConsoleDisplay display(out, out, {.terminal = true}, false, [] { return false; });
    const auto port = OpenedPort(target.DevicePath(), display);
    TimeExchanges(*port, display, 200);
    const Summary cli = Summarise(TimeExchanges(*port, display, count));
    PrintExchange("command line, virtual target", cli);
    port->Close();

    // The same in a whole run: the time from one write packet to the next,
    // which adds reading and classifying the line and the progress display.
    VirtualTarget runTarget;
    std::vector<Clock::time_point> writes;
    Download download(std::make_unique<TimingPort>(writes));
    const std::string path = "exchange.hex";
    { std::ofstream(path, std::ios::binary) << ProgramHex(count); }
    const RunOutcome outcome =
        download.Run(DownloadJob{runTarget.DevicePath(), 56000, path, {}}, display, &display)
            .outcome;
    display.Finish();
    if (outcome != RunOutcome::Success)
        throw std::runtime_error("run failed");
    std::vector<double> gaps;
    for (std::size_t i = 1; i < writes.size(); ++i)
        gaps.push_back(Micros(writes[i] - writes[i - 1]));
    PrintExchange("command line, whole run, per record", Summarise(gaps));
    std::printf("  verdict: %s\n\n",
                cli.p99 < kHostBudgetMicros ? "within the budget" : "OVER the budget");
}

// The protocol's own time for the program at `baud`: every byte at 10 bits,
// the target's write time per word, the two 250 ms reset pulses and the
// first probe (which the virtual target answers at once).
double LineLimitSeconds(unsigned records, std::uint32_t baud, double wordMicros) {
    const double byteTime = 10.0 / baud;
    const double packets = records * (21 + 2) * byteTime;
    const double words = records * 8 * wordMicros * 1e-6;
    const double probe = 2 * byteTime;
    const double end = 2 * byteTime;
    return packets + words + probe + end + 0.250 + 0.250;
}

bool PacedDownloads(const std::string& cli, const std::string& sim, unsigned records,
                    double wordMicros) {
    std::printf(
        "Paced download of a %uK-word program (%u records of 16 bytes) by tervolt-cli into\n"
        "tervolt-sim --pace, word write time %.0f us; measured time / line-time limit\n",
        records * 8 / 1024, records, wordMicros);
    { std::ofstream("program.hex", std::ios::binary) << ProgramHex(records); }
    bool allWithin = true;
    for (const std::uint32_t baud : kSpeeds) {
        BackgroundChild target({sim, "--pace", "--once", "--word-time",
                                std::to_string(static_cast<long>(wordMicros))});
        const std::string device = target.FirstLine();
        const ChildResult run = RunChild({cli, "--port", device, "--speed", std::to_string(baud),
                                          "--search-timeout", "10", "program.hex"},
                                         false);
        target.Wait(std::chrono::seconds(5));
        const double limit = LineLimitSeconds(records, baud, wordMicros);
        const double ratio = run.seconds / limit;
        allWithin = allWithin && run.status == 0 && ratio <= 1.03;
        std::printf("  %5u Bd  measured %8.3f s  limit %8.3f s  ratio %.4f%s\n", baud, run.seconds,
                    limit, ratio, run.status == 0 ? "" : "  (download FAILED)");
    }
    std::printf("  verdict: %s\n\n",
                allWithin ? "within 3% at every speed" : "NOT within 3% everywhere");
    return allWithin;
}

// One tervolt-cli writing `boards` paced targets at once.
ChildResult ParallelRun(const std::string& cli, const std::string& sim, unsigned boards,
                        double wordMicros) {
    std::vector<std::unique_ptr<BackgroundChild>> targets;
    std::vector<std::string> argv{cli, "--speed", "56000", "--search-timeout", "10"};
    for (unsigned i = 0; i < boards; ++i) {
        targets.push_back(std::make_unique<BackgroundChild>(
            std::vector<std::string>{sim, "--pace", "--once", "--word-time",
                                     std::to_string(static_cast<long>(wordMicros))}));
        argv.push_back("--port");
        argv.push_back(targets.back()->FirstLine());
    }
    argv.push_back("program.hex");
    const ChildResult run = RunChild(argv, false);
    for (auto& t : targets) t->Wait(std::chrono::seconds(5));
    return run;
}

bool ParallelDownloads(const std::string& cli, const std::string& sim, unsigned records,
                       double wordMicros) {
    std::printf(
        "Parallel boards: the %u-record program written by one tervolt-cli into N\n"
        "tervolt-sim --pace at once at 56000 Bd; time against one board's\n",
        records);
    // The program file of the paced downloads is still in place.
    double single = 0;
    bool within = true;
    for (const unsigned boards : {1u, 4u, 8u}) {
        const ChildResult run = ParallelRun(cli, sim, boards, wordMicros);
        if (boards == 1)
            single = run.seconds;
        const double ratio = run.seconds / single;
        const double cpuMicros = run.cpuSeconds * 1e6 / (boards * records);
        std::printf(
            "  %u board%s  %8.3f s  ratio %.4f  host CPU %6.3f s, %5.1f us per board per "
            "exchange%s\n",
            boards, boards == 1 ? " " : "s", run.seconds, ratio, run.cpuSeconds, cpuMicros,
            run.status == 0 ? "" : "  (a download FAILED)");
        within = within && run.status == 0 && ratio <= 1.05;
    }
    std::printf("  verdict: %s\n\n",
                within ? "8 boards within 5% of one" : "NOT within 5% of one board");
    return within;
}

double ReadingRate(const std::string& path) {
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    const auto start = Clock::now();
    HexFile file(path);
    const std::size_t lines = file.CountLines();
    const double seconds = Seconds(Clock::now() - start);
    if (lines == 0)
        throw std::runtime_error("no lines in " + path);
    return bytes / seconds / 1e6;
}

void HexReading(const std::string& cli, std::size_t megabytes) {
    std::printf("HEX reading\n");
    struct File {
        const char* name;
        std::size_t bytes;
        std::size_t line;
    };
    const File files[] = {
        {"long-small.hex", (megabytes / 10) << 20, 256 << 10},
        {"long-big.hex", megabytes << 20, 256 << 10},
        {"short-big.hex", megabytes << 20, 0},
    };
    long peaks[3] = {};
    for (int i = 0; i < 3; ++i) {
        const File& f = files[i];
        WriteLongLineHex(f.name, f.bytes, f.line);
        const double mb = static_cast<double>(std::filesystem::file_size(f.name)) / 1e6;
        const double rate = ReadingRate(f.name);
        const ChildResult dry = RunChild({cli, "--dry-run", f.name}, false);
        peaks[i] = dry.peakKilobytes;
        std::printf(
            "  %6.1f MB, %-23s one pass %7.0f MB/s; dry run %6.2f s (%5.0f MB/s), peak %6.1f "
            "MB%s\n",
            mb, f.line ? "lines of 256 KB:" : "records of 16 bytes:", rate, dry.seconds,
            mb / dry.seconds, static_cast<double>(dry.peakKilobytes) / 1024.0,
            dry.status == 0 ? "" : "  (dry run FAILED)");
        std::filesystem::remove(f.name);
    }
    std::printf("  peak memory, %zu MB file / %zu MB file (lines of 256 KB): %.2f\n\n", megabytes,
                megabytes / 10, static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]));
}

}  // namespace
}  // namespace tervolt::bench

int main(int argc, char** argv) {
    using namespace tervolt::bench;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
    double wordMicros = 1000;                  // tervolt-sim's default
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--word-time" && i + 1 < argc) {
            wordMicros = std::atof(argv[++i]);
        } else if (arg == "--quick") {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: tervolt-bench [--word-time MICROSECONDS] [--quick]\n");
            return 2;
        }
    }
    // Scratch files, and no settings file the command line would pick up.
    const auto scratch =
        std::filesystem::temp_directory_path() / ("tervolt-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    int status = 0;
    try {
        ExchangeCost(quick ? 1000 : 5000);
        const unsigned records = quick ? 128 : 1024;
        PacedDownloads(TERVOLT_CLI_PATH, TERVOLT_SIM_PATH, records, wordMicros);
        ParallelDownloads(TERVOLT_CLI_PATH, TERVOLT_SIM_PATH, records, wordMicros);
        HexReading(TERVOLT_CLI_PATH, quick ? 20 : 100);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervolt-bench: %s\n", e.what());
        status = 1;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(scratch);
    return status;
}
