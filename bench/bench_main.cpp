// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-bench: what a download costs the host beyond the serial line's own
// time. Each measure is held against a baseline measured in the same run and
// judged by their ratio, so that a loaded machine slows both alike:
//   1. host cost per accepted write exchange on a pseudo-terminal against an
//      instant target, the engine alone and with the command line's console
//      display, against the bare pty round trip taken in turns with them;
//   2. a whole 8K-word program downloaded by tervolt-cli into tervolt-sim
//      --pace at each of the six speeds, against a bare stop-and-wait host
//      on the same target;
//   3. the same program written by one tervolt-cli into 1, 4 and 8 paced
//      targets at once at 56000 Bd: the time against one board's, and the
//      host's CPU time per board per exchange;
//   4. HEX reading rate, and peak memory for a 100 MB file against a 10 MB one;
//   5. the CPU used while nothing happens: --watch, and the console with and
//      without it, over a minute each; this one is held against a tenth of a
//      percent of a core, since a loaded machine does not make a sleeping
//      process use more.
// Usage: tervolt-bench [--word-time MICROSECONDS] [--quick]

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/timing_port.h"
#include "cli/display/run_display.h"
#include "engine/download.h"
#include "engine/hex_file.h"
#include "engine/hex_record.h"
#include "engine/port_setup.h"

namespace tervolt::bench {
namespace {

// A 16-byte record's exchange at 56000 Bd: 21 packet bytes and 2 reply bytes
// at 10 bits each.
constexpr double kRecordLineMicros56000 = 23 * 10 * 1e6 / 56000;

// The engine's exchange does what any careful host must beyond the bare
// write and read: a purge before and after, and a read under a time limit
// (poll, then read). That is a few system calls more than the bare round
// trip's two, each far cheaper than the two thread wake-ups that make up
// most of the round trip; taking half as long again as the bare round trip
// would mean it does work or waits that it need not.
constexpr double kEngineLimit = 1.5;
// The command line adds its progress bar, redrawn after every record: one
// more write to the terminal and its formatting, about what the exchange's
// own write costs.
constexpr double kCommandLineLimit = 1.8;
// A download is made of the line's and the target's time; the host may add
// 3 % to what a host that only sends and waits needs on the same target.
// That is well below what an operator notices, and leaves room for what the
// bare host does not do: start a process, read the settings and the file.
constexpr double kPacedLimit = 1.03;
// Each board has its own line and the host's share of an exchange is a small
// part of its line time, so boards written at once take as long as one.
constexpr double kParallelLimit = 1.05;
// The file is read a line at a time: ten times the file, the same memory,
// with room for the allocator's rounding.
constexpr double kPeakMemoryLimit = 1.5;

class QuietDisplay : public engine::Operator {
public:
    void ShowBox(const std::string& text) override { std::cerr << "box: " << text << "\n"; }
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
std::unique_ptr<serial::SerialPort> OpenedPort(const std::string& device, engine::Operator& op) {
    auto port = serial::MakePosixSerialPort();
    if (!engine::OpenCom(*port, op, device, 56000))
        throw std::runtime_error("open");
    return port;
}

// Sums the verdicts of a section and prints its closing line.
class Verdicts {
public:
    void Add(bool within) { within_ = within_ && within; }
    bool Close() const {
        std::printf("  verdict: %s\n\n",
                    within_ ? "every figure within its limit" : "a figure is OVER its limit");
        return within_;
    }

private:
    bool within_ = true;
};

bool ExchangeCost(unsigned count) {
    std::printf(
        "Host cost per accepted write exchange, 16-byte record, 56000 Bd (line time %.0f us),\n"
        "instant target; each measure taken in turns with the bare pty round trip\n",
        kRecordLineMicros56000);
    // Each measure on a port and a target of its own, so that the turns
    // change nothing but which one runs.
    BareRoundTrip bare;
    BareTarget engineTarget, cliTarget;
    sim::VirtualTarget virtualTarget;
    QuietDisplay quiet;
    DrainedTerminal terminal;
    std::ofstream out(terminal.Path());
    cli::RunDisplay display(out, out, {.terminal = true}, false, [] { return false; });
    const auto enginePort = OpenedPort(engineTarget.DevicePath(), quiet);
    const auto cliPort = OpenedPort(cliTarget.DevicePath(), display);
    const auto virtualPort = OpenedPort(virtualTarget.DevicePath(), display);
    const auto times =
        TimeInTurns({[&bare] { return bare(); }, ExchangeSampler(*enginePort, quiet),
                     ExchangeSampler(*cliPort, display), ExchangeSampler(*virtualPort, display)},
                    count);
    const Summary floor = Summarise(times[0]);
    Verdicts verdicts;
    PrintFigure("bare pty round trip (no engine)", floor);
    verdicts.Add(PrintAgainst("engine, bare target", Summarise(times[1]), floor, kEngineLimit));
    verdicts.Add(
        PrintAgainst("command line, bare target", Summarise(times[2]), floor, kCommandLineLimit));
    // For information: these add the virtual target's own work, and the
    // whole run's line reading, to the host's.
    PrintFigure("command line, virtual target", Summarise(times[3]));
    virtualPort->Close();

    // The same in a whole run: the time from one write packet to the next,
    // which adds reading and classifying the line and the progress display.
    sim::VirtualTarget runTarget;
    std::vector<Clock::time_point> writes;
    engine::Download download(std::make_unique<TimingPort>(writes));
    const std::string path = "exchange.hex";
    { std::ofstream(path, std::ios::binary) << ProgramHex(std::min(count, kMostRecords)); }
    const engine::RunOutcome outcome =
        download
            .Run(engine::DownloadJob{runTarget.DevicePath(), 56000, path, {}}, display, &display)
            .outcome;
    display.Finish();
    if (outcome != engine::RunOutcome::Success)
        throw std::runtime_error("run failed");
    std::vector<double> gaps;
    for (std::size_t i = 1; i < writes.size(); ++i)
        gaps.push_back(Micros(writes[i] - writes[i - 1]));
    PrintFigure("command line, whole run, per record", Summarise(gaps));
    return verdicts.Close();
}

bool PacedDownloads(const std::string& cli, const std::string& sim, unsigned records,
                    double wordMicros) {
    std::printf(
        "Paced download of a program of %uK words (%u records of 16 bytes) into tervolt-sim\n"
        "--pace, word write time %.0f us: tervolt-cli against a bare stop-and-wait host\n",
        records * 8 / 1024, records, wordMicros);
    const std::string hex = ProgramHex(records);
    { std::ofstream("program.hex", std::ios::binary) << hex; }
    const std::string wordTime = std::to_string(static_cast<long>(wordMicros));
    Verdicts verdicts;
    for (const std::uint32_t baud : kSpeeds) {
        // One after the other on targets alike, so both meet the same load.
        double bareSeconds = 0;
        {
            BackgroundChild target({sim, "--pace", "--once", "--word-time", wordTime});
            bareSeconds = BareHostSeconds(target.FirstLine(), baud, hex);
            target.Wait(std::chrono::seconds(5));
        }
        BackgroundChild target({sim, "--pace", "--once", "--word-time", wordTime});
        const std::string device = target.FirstLine();
        const ChildResult run = RunChild({cli, "--port", device, "--speed", std::to_string(baud),
                                          "--search-timeout", "10", "program.hex"},
                                         false);
        target.Wait(std::chrono::seconds(5));
        const double ratio = run.seconds / bareSeconds;
        const bool within = run.status == 0 && ratio <= kPacedLimit;
        verdicts.Add(within);
        std::printf(
            "  %5u Bd  tervolt-cli %8.3f s  bare host %8.3f s  ratio %.4f  limit %.2f  %s\n", baud,
            run.seconds, bareSeconds, ratio, kPacedLimit,
            run.status != 0 ? "download FAILED"
            : within        ? "within"
                            : "OVER");
    }
    return verdicts.Close();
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
    Verdicts verdicts;
    for (const unsigned boards : {1u, 4u, 8u, 16u}) {
        const ChildResult run = ParallelRun(cli, sim, boards, wordMicros);
        const double cpuMicros = run.cpuSeconds * 1e6 / (boards * records);
        if (boards == 1)
            single = run.seconds;
        const double ratio = run.seconds / single;
        const bool within = run.status == 0 && ratio <= kParallelLimit;
        verdicts.Add(within);
        char judged[48] = "(the baseline)";
        if (boards > 1)
            std::snprintf(judged, sizeof judged, "ratio %.4f  limit %.2f  %s", ratio,
                          kParallelLimit, within ? "within" : "OVER  ");
        std::printf(
            "  %2u board%s  %8.3f s  %-32s  host CPU %6.3f s, %5.1f us per board per "
            "exchange%s\n",
            boards, boards == 1 ? " " : "s", run.seconds, judged, run.cpuSeconds, cpuMicros,
            run.status == 0 ? "" : "  (a download FAILED)");
    }
    return verdicts.Close();
}

// The CPU time the process `pid` has used so far, user and system, from
// /proc as getrusage would give it to the process itself.
double CpuSecondsOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold spaces: the fields count from its end.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(text);
    fields.ignore(static_cast<std::streamsize>(nameEnd + 2));
    std::string field;
    unsigned long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoul(field);
        if (i == 15)
            system = std::stoul(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// tervolt-cli after its download while nothing happens: --watch with the
// file unchanged, and the console (--monitor, with and without --watch)
// with a silent program and input that stays open. The share of a core
// each uses must be nil: each sleeps until its port, its input or the
// directory's events stir, or a signal comes.
bool IdleRuns(const std::string& cli, const std::string& sim, std::chrono::seconds span) {
    constexpr double kIdleLimit = 0.001;  // a tenth of a percent of a core
    { std::ofstream("idle.hex", std::ios::binary) << ProgramHex(1); }
    struct Run {
        const char* name;
        std::vector<std::string> options;
        bool console;
    } runs[] = {{"--watch", {"--watch"}, false},
                {"--monitor --watch", {"--monitor", "--watch"}, true},
                {"--monitor", {"--monitor"}, true}};
    std::printf(
        "Idle: tervolt-cli after its download of an unchanged file, for %lld s each, the\n"
        "console's program silent and its input open\n",
        static_cast<long long>(span.count()));
    Verdicts verdicts;
    for (const Run& run : runs) {
        BackgroundChild target({sim});
        const std::string device = target.FirstLine();
        std::vector<std::string> argv{cli, "--port", device};
        argv.insert(argv.end(), run.options.begin(), run.options.end());
        argv.push_back("idle.hex");
        BackgroundChild idle(argv, run.console);
        // The download of one record is long over by then.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double before = CpuSecondsOf(idle.Pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(span);
        const double used = CpuSecondsOf(idle.Pid()) - before;
        const double share = used / Seconds(Clock::now() - start);
        const bool within = share < kIdleLimit;
        verdicts.Add(within);
        std::printf("  %-18s CPU %.3f s, %.4f %% of a core  limit %.1f %%  %s\n", run.name, used,
                    share * 100, kIdleLimit * 100, within ? "within" : "OVER");
        idle.Wait(std::chrono::seconds(0));
        target.Wait(std::chrono::seconds(0));
    }
    return verdicts.Close();
}

double ReadingRate(const std::string& path) {
    const auto bytes = static_cast<double>(std::filesystem::file_size(path));
    const auto start = Clock::now();
    engine::HexFile file(path);
    const std::size_t lines = file.CountLines();
    const double seconds = Seconds(Clock::now() - start);
    if (lines == 0)
        throw std::runtime_error("no lines in " + path);
    return bytes / seconds / 1e6;
}

bool HexReading(const std::string& cli, std::size_t megabytes) {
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
    const double ratio = static_cast<double>(peaks[1]) / static_cast<double>(peaks[0]);
    Verdicts verdicts;
    verdicts.Add(ratio <= kPeakMemoryLimit);
    std::printf(
        "  peak memory, %zu MB file / %zu MB file (lines of 256 KB): ratio %.2f  limit %.2f  %s\n",
        megabytes, megabytes / 10, ratio, kPeakMemoryLimit,
        ratio <= kPeakMemoryLimit ? "within" : "OVER");
    return verdicts.Close();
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
        const unsigned records = quick ? 128 : 1024;
        bool within = ExchangeCost(quick ? 1000 : 5000);
        within = PacedDownloads(TERVOLT_CLI_PATH, TERVOLT_SIM_PATH, records, wordMicros) && within;
        within =
            ParallelDownloads(TERVOLT_CLI_PATH, TERVOLT_SIM_PATH, records, wordMicros) && within;
        within = HexReading(TERVOLT_CLI_PATH, quick ? 20 : 100) && within;
        within =
            IdleRuns(TERVOLT_CLI_PATH, TERVOLT_SIM_PATH, std::chrono::seconds(quick ? 10 : 60)) &&
            within;
        std::printf("Overall: %s\n", within ? "every figure within its limit"
                                            : "a figure is OVER its limit (see above)");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tervolt-bench: %s\n", e.what());
        status = 1;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(scratch);
    return status;
}
