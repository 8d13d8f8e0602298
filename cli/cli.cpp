// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/cli.h"
#include "cli/exit_status.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <variant>
#include <vector>

#include "base/shared_read_file.h"
#include "base/speed.h"
#include "base/system_path.h"
#include "cli/answer/program_answer.h"
#include "cli/console/board_consoles.h"
#include "cli/console/monitor_console.h"
#include "cli/display/dry_run.h"
#include "cli/display/run_display.h"
#include "cli/doctor/doctor.h"
#include "cli/doctor/network.h"
#include "cli/doctor/port_listing.h"
#include "cli/jig/events.h"
#include "cli/jig/jig.h"
#include "cli/options/options.h"
#include "cli/options/port_values.h"
#include "cli/run/batch.h"
#include "cli/run/board.h"
#include "cli/run/build_watch.h"
#include "cli/run/record.h"
#include "cli/run/repeat.h"
#include "cli/run/tries.h"
#include "cli/system/interrupt.h"
#include "cli/system/system.h"
#include "engine/download.h"
#include "engine/file_check.h"
#include "engine/part_table.h"
#include "engine/port_setup.h"
#include "engine/run_error.h"
#include "engine/sha256.h"
#include "engine/texts.h"
#include "monitor/monitor.h"
#include "ports/port_discovery.h"
#include "ports/port_lookup.h"
#include "ports/port_name.h"
#include "serial/network_port.h"
#include "settings/job_resolver.h"
#include "settings/settings_file.h"

namespace tervolt::cli {
namespace {

// The first --port, which a download uses.
std::optional<std::string> FirstPort(const Options& options) {
    if (options.ports.empty())
        return std::nullopt;
    return options.ports.front();
}

// The settings file's choices with the command line's laid over them, and
// what loading them found.
struct LoadedSetup {
    Setup setup;
    PortMap ports;
    SetupView view;
    std::string path;  // the settings file's
};

LoadedSetup LoadSetup(const Options& options) {
    LoadedSetup loaded;
    Setup& setup = loaded.setup;
    // Loaded by the window's rules; nothing is ever saved from here.
    SettingsFile settings(ProgramDirFromCwd());
    loaded.view = settings.Load(setup);
    loaded.ports = settings.LoadPorts();
    loaded.path = settings.Path();
    const auto port = FirstPort(options);
    if (port && !IsDevicePath(*port))
        setup.port = *port;
    if (options.speed)
        setup.speed = *options.speed;
    if (options.eeprom)
        setup.eeprom = *options.eeprom ? 1 : 0;
    if (options.reset)
        setup.reset = *options.reset;
    if (options.resetAfter)
        setup.resetAfter = *options.resetAfter;
    if (options.hexFile)
        setup.file = FullPath(*options.hexFile);
    if (options.part)
        setup.part = *options.part;
    return loaded;
}

// What the file is measured against: the part chosen, and the words the
// bootloader occupies.
MemoryLimits LimitsOf(const Setup& setup, const Options& options) {
    return {FindPart(setup.part), options.reserve};
}

// Whether the run takes this key's value from the settings file: not when
// the command line gives its own. A dry run and --info open no port, and
// the jig takes the adapters it finds; both give the download's time at
// the speed.
bool TakesFromFile(const std::string& key, const Options& options) {
    if (key == "Port")
        return options.ports.empty() && !options.dryRun && !options.info && !options.wait;
    if (key == "Speed")
        return !options.speed;
    if (key == "Part")
        return !options.part;
    if (key == "Reset")
        return !options.reset;
    if (key == "ResetAfter")
        return !options.resetAfter;
    return !options.eeprom;
}

// One warning for each value of the file that the run uses other than as
// written (the window replaces them silently), and for a file that gave
// nothing at all: the run goes on with the defaults and the command line.
void WarnAboutSettings(const LoadedSetup& loaded, const Options& options, std::ostream& err) {
    const char* const lead = "tervolt-cli: warning: ";
    if (loaded.view.problem != LoadProblem::None) {
        err << lead << loaded.path << " " << LoadProblemText(loaded.view.problem)
            << "; its settings are not used\n";
        return;
    }
    for (const auto& r : loaded.view.replaced)
        if (r.key == "Part" && TakesFromFile(r.key, options))
            err << lead << loaded.path << ": Part=" << r.found
                << " is no part this program knows; the file is measured against none\n";
        else if (TakesFromFile(r.key, options))
            err << lead << loaded.path << ": " << r.key << "=" << r.found << " is replaced by "
                << r.used << "\n";
}

// "0x1F00-0x1FFF".
std::string RangeText(const WordRange& range) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X-0x%04X", static_cast<unsigned>(range.first),
                  static_cast<unsigned>(range.last));
    return text;
}

// A reserve beyond the chosen part's program memory guards nothing there:
// most likely it was meant for another part, or the part is not the one
// meant. The run goes on.
void WarnAboutReserves(const MemoryLimits& limits, std::ostream& err) {
    if (!limits.part)
        return;
    const Part& part = *limits.part;
    for (const WordRange& range : limits.reserved) {
        if (range.last < part.programWords)
            continue;
        err << "tervolt-cli: warning: --reserve " << RangeText(range)
            << (range.first < part.programWords ? " runs past" : " lies beyond") << " the "
            << part.name << "'s " << part.programWords << " words of program memory ("
            << RangeText({0, part.programWords - 1}) << ")\n";
    }
}

// The job on `port` (none: the settings file's): a device path given on the
// command line is used as it stands, a port name goes through the port map,
// or else to the port found.
Resolution ResolveJob(const std::optional<std::string>& port, const Options& options, Setup setup,
                      const PortMap& ports) {
    if (port && !IsDevicePath(*port))
        setup.port = *port;
    Resolution resolution = port && IsDevicePath(*port)
                                ? ResolveOnDevice(*port, setup)
                                : Resolve(setup, ports, DiscoverSerialPorts);
    if (resolution) {
        if (options.searchTimeout.count() > 0)
            resolution->search.time = options.searchTimeout;
        resolution->limits = LimitsOf(setup, options);
    }
    return resolution;
}

// "Port: COM2 -> /dev/ttyUSB1 (FT232R USB UART, A50285BI)": the device a run
// is about to reset, and the name that led there when it was not the path.
// Nothing when no job could be made.
std::optional<std::string> PortLine(const std::string& name, const Resolution& resolution) {
    if (!resolution)
        return std::nullopt;
    const bool named = ComNumber(name) != 0 || IsAutoPort(name);
    return "Port: " + (named ? name + " -> " : std::string()) +
           DescribeDevice(resolution->device, DiscoverPortsFor(resolution->device));
}

// The Port line of a run, none when quiet.
std::optional<std::string> PortLineUnlessQuiet(const std::string& name,
                                               const Resolution& resolution,
                                               const DisplayStyle& style) {
    if (style.verbosity == Verbosity::Quiet)
        return std::nullopt;
    return PortLine(name, resolution);
}

// One board's download shown on `display`, which tells which device it
// resets (unless quiet) and, after the run, the one stderr line of what went
// wrong. With `kept`, the run is on that port and leaves it open after
// "All OK !" for a console (RunBoard).
BoardRun WriteBoard(const Resolution& resolution, const Setup& setup, const std::string& name,
                    RunDisplay& display, const DisplayStyle& style,
                    std::unique_ptr<SerialPort>* kept = nullptr) {
    std::optional<std::string> announced = PortLineUnlessQuiet(name, resolution, style);
    // Which line goes which way when, to hold against the board's wiring,
    // told as the port opens, before the first pulse.
    if (announced && resolution && style.verbosity == Verbosity::Verbose)
        for (const auto& line : ResetTimeline(resolution->reset)) *announced += "\n" + line;
    display.AnnouncePort(std::move(announced));
    BoardRun run = RunBoard(resolution, {name, setup.speed}, display, display, kept);
    // The engine leaves "All OK !" as its last word; the reset by hand that
    // starts the new program is asked for after it.
    if (AsksForManualReset(resolution, run) && style.verbosity != Verbosity::Quiet)
        display.Line(kInfoPressReset);
    display.Finish();
    if (run.reason)
        display.Diagnostic(*run.reason);
    return run;
}

int RunDownload(const Resolution& resolution, const Setup& setup, const std::string& name,
                std::ostream& out, std::ostream& err, DisplayStyle style,
                const AnswerRules& answer) {
    RunDisplay display(out, err, style, setup.eeprom == 1, Interrupted);
    if (!answer.Awaits())
        return ExitStatusOf(WriteBoard(resolution, setup, name, display, style).report.outcome);
    // The program's answer is heard on the download's own port, never closed
    // and reopened, so nothing it sends right after the reset is lost.
    std::unique_ptr<SerialPort> kept;
    const BoardRun run = WriteBoard(resolution, setup, name, display, style, &kept);
    if (run.report.outcome != RunOutcome::Success || !kept)
        return ExitStatusOf(run.report.outcome);
    const ProgramVerdict verdict = AwaitProgramAnswer(*kept, answer, Interrupted);
    verdict.Tell(out, err, resolution->device);
    return verdict.Status();
}

// A file refused before any board starts, shown as the display would show
// it: the box on `out`, or with --format jsonl its event and the summary of
// no boards, so that a reader of the stream always sees it end.
void ShowRefusal(const std::optional<std::string>& box, int status, bool jsonEvents,
                 std::ostream& out) {
    if (jsonEvents) {
        EventStream events(out);
        if (box)
            events.Emit(JsonEvent("box").Text("text", *box));
        events.Emit(SummaryEvent(0, 0, 0, status));
    } else if (box) {
        out << NormaliseLineBreaks(*box) << "\n";
    }
    out.flush();
}

// One try of one board on a display of its own, a try after the first
// told as such, summed up as a row of a series' table.
TryResult WriteTry(const Resolution& resolution, const Setup& setup, const std::string& name,
                   std::ostream& out, std::ostream& err, const DisplayStyle& style, int attempt,
                   std::unique_ptr<SerialPort>* kept = nullptr) {
    const auto start = RunDisplay::Clock::now();
    RunDisplay display(out, err, style, setup.eeprom == 1, Interrupted);
    if (attempt > 1)
        display.Line(name + ": " + TryAgainText(attempt));
    BoardRun run = WriteBoard(resolution, setup, name, display, style, kept);
    const std::chrono::duration<double> took = RunDisplay::Clock::now() - start;
    const RunReport& report = run.report;
    BoardReport row{{},
                    report.outcome,
                    ResultText(report.outcome, report.lastInfo, report.lastBox),
                    report.records,
                    took.count()};
    return {std::move(run), std::move(row)};
}

// The file read once for all the boards to come, before any is touched: a
// refused file is told as a single board's would be, and no board starts.
std::optional<int> RefuseFileForBoards(const std::string& path, const MemoryLimits& limits,
                                       bool jsonEvents, std::ostream& out, std::ostream& err) {
    try {
        const FileCheck check = CheckHexFile(path, limits);
        if (check.verdict == FileCheck::Verdict::Ok)
            return std::nullopt;
        ShowRefusal(check.refusal.box.value_or(""), kExitUsage, jsonEvents, out);
        err << "tervolt-cli: " << path << ": " << RefusalReason(check) << "\n";
        return kExitUsage;
    } catch (const RunError& e) {
        ShowRefusal(std::nullopt, kExitFailed, jsonEvents, out);
        err << "tervolt-cli: " << FileErrorReason(path, e.what()) << "\n";
        return kExitFailed;
    }
}

// The device of every USB and ACM adapter plugged in, for --port all.
std::vector<std::string> AdapterDevices() {
    std::vector<std::string> devices;
    for (const auto& port : DiscoverSerialPorts())
        if (port.IsAdapter() && port.Numbered())
            devices.push_back(port.node);
    return devices;
}

// Every board of the --port values, each with its own job, its port line
// told; none when the values are refused, told why.
std::optional<std::vector<BoardJob>> ChooseBoards(const Options& options, const Setup& setup,
                                                  const PortMap& ports, std::ostream& err,
                                                  const DisplayStyle& style) {
    const BoardPorts chosen = ChooseBoardPorts(options.ports, AdapterDevices);
    if (!chosen) {
        err << "tervolt-cli: " << chosen.error().reason << "\nTry 'tervolt-cli --help'.\n";
        return std::nullopt;
    }
    std::vector<BoardJob> boards;
    for (const auto& port : *chosen)
        boards.push_back({port, ResolveJob(port, options, setup, ports)});
    if (const auto device = SharedDevice(boards)) {
        err << "tervolt-cli: two --port values name " << *device << "\nTry 'tervolt-cli --help'.\n";
        return std::nullopt;
    }
    for (const auto& board : boards)
        if (const auto line = PortLineUnlessQuiet(board.port, board.resolution, style))
            err << *line << "\n";
    err.flush();
    return boards;
}

BoardChoices BatchChoices(const Setup& setup, const DisplayStyle& style, const TryRules& tries = {},
                          const AnswerRules* answer = nullptr) {
    return {setup.eeprom == 1,
            style.verbosity == Verbosity::Quiet,
            setup.speed,
            tries,
            style.verbosity == Verbosity::Verbose,
            answer && answer->Awaits() ? answer : nullptr};
}

// Every board of the --port values at once.
int RunBoardsAtOnce(const Options& options, const Setup& setup, const PortMap& ports,
                    std::ostream& out, std::ostream& err, const DisplayStyle& style) {
    const auto boards = ChooseBoards(options, setup, ports, err, style);
    if (!boards)
        return kExitUsage;
    return RunBatch(*boards, BatchChoices(setup, style, {}, &options.answer), out, err,
                    style.terminal, Interrupted);
}

// One board after another on the one port, each shown as a single board's,
// each with its tries.
int RunSeries(const Options& options, const Setup& setup, const PortMap& ports, std::ostream& out,
              std::ostream& err, const DisplayStyle& style, int in, const TryRules& tries) {
    const auto port = FirstPort(options);
    const std::string name = port.value_or(setup.port);
    const auto writeBoard = [&] {
        const Resolution resolution = ResolveJob(port, options, setup, ports);
        const auto tryOnce = [&](int attempt) {
            return WriteTry(resolution, setup, name, out, err, style, attempt);
        };
        return RunTries(tries, name, resolution, tryOnce, Interrupted).report;
    };
    return RunRepeat({name, writeBoard, in, Interrupted}, out);
}

// The console's port without a download: `device` opened and set up as a
// download of `job` would (both modem lines off), or nothing, told why.
std::unique_ptr<SerialPort> OpenForConsole(const DownloadJob& job, const std::string& device,
                                           std::ostream& err) {
    auto port = MakeSystemSerialPort();
    if (!port->Open(device)) {
        const std::string reason = port->LastReason();
        err << "tervolt-cli: " << device << ": "
            << (reason.empty() ? OpenFailureReason(port->LastError(), device) : reason) << "\n";
        return nullptr;
    }
    if (!port->ReadParameters() || !port->WriteParameters(job.baud)) {
        err << "tervolt-cli: " << device << ": cannot set " << job.baud << " Bd 8-N-1\n";
        return nullptr;
    }
    // The lines a written program runs with, as the reset after the end
    // command leaves them (a real UART raised both on open).
    monitor::HoldLinesAfter(*port, job.reset.after);
    return port;
}

std::unique_ptr<SerialPort> OpenForConsole(const DownloadJob& job, std::ostream& err) {
    return OpenForConsole(job, job.device, err);
}

// Every board's port for the consoles alone: 0 when all opened, else 1; a
// board whose port did not open, told why, has no console.
int OpenEveryConsole(std::span<const BoardJob> boards, Speed speed, KeptPorts& ports,
                     std::ostream& err) {
    int status = kExitOk;
    ports.resize(boards.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const Resolution& resolution = boards[i].resolution;
        if (resolution)
            ports[i] = OpenForConsole(*resolution, err);
        else
            err << "tervolt-cli: "
                << LedByPort(boards[i].port, "",
                             RefusedJobReason(resolution.error(), boards[i].port, speed))
                << "\n";
        if (!ports[i])
            status = kExitFailed;
    }
    return status;
}

// Ctrl-T f refused before any line is touched, told why: no file named (a
// console opened with --monitor-only and no HEXFILE), or one the check
// refuses.
bool WriteAgainRefused(const Setup& setup, const Options& options, std::ostream& out,
                       std::ostream& err) {
    if (NamePart(setup.file).empty()) {
        err << "tervolt-cli: Ctrl-T f: no HEXFILE given, and tervolt.ini names none (File=)\n";
        return true;
    }
    return RefuseFileForBoards(setup.file, LimitsOf(setup, options), false, out, err).has_value();
}

// Every board at once, each keeping its port after "All OK !", then the
// consoles of those boards; or, with --monitor-only, the consoles alone on
// every board's port. Ctrl-T f writes every board again on its port.
int RunBoardsWithConsoles(const Options& options, const Setup& setup, const PortMap& ports,
                          std::ostream& out, std::ostream& err, const DisplayStyle& style, int in,
                          const TryRules& tries) {
    if (options.monitor.start != MonitorStart::Only) {
        if (const auto refused =
                RefuseFileForBoards(setup.file, LimitsOf(setup, options), false, out, err))
            return *refused;
    }
    const auto boards = ChooseBoards(options, setup, ports, err, style);
    if (!boards)
        return kExitUsage;
    BoardConsolesJob consoles;
    consoles.choices = options.monitor;
    consoles.terminal = style.terminal;
    consoles.quiet = style.verbosity == Verbosity::Quiet;
    consoles.resetAfter = ResetPlanOf(setup).after;
    const auto writeBoards = [&](KeptPorts& kept) {
        return RunBatch(*boards, BatchChoices(setup, style, tries), out, err, style.terminal,
                        Interrupted, &kept);
    };
    consoles.writeAgain = [&](KeptPorts& kept) {
        return WriteAgainRefused(setup, options, out, err) ? kExitUsage : writeBoards(kept);
    };
    for (const auto& board : *boards) {
        const DownloadJob* job = board.resolution ? &*board.resolution : nullptr;
        consoles.boards.push_back({board.port, job ? job->device : board.port,
                                   job ? options.monitor.baud.value_or(job->baud) : 0});
    }
    std::optional<BuildWatch> watch;
    if (options.watch) {
        watch.emplace(setup.file, LimitsOf(setup, options));
        watch->Written(FileSha256(setup.file));
        consoles.watch = &*watch;
    }
    if (options.monitor.start == MonitorStart::Only)
        consoles.batchStatus = OpenEveryConsole(*boards, setup.speed, consoles.ports, err);
    else
        consoles.batchStatus = writeBoards(consoles.ports);
    return RunBoardConsoles(std::move(consoles), out, err, in);
}

// The download that keeps its port, then the console on it; or, with
// --monitor-only, the console alone. Ctrl-T f writes on the same port. Each
// download has its tries.
int RunWithConsole(const Options& options, const Setup& setup, const PortMap& ports,
                   std::ostream& out, std::ostream& err, const DisplayStyle& style, int in,
                   const TryRules& tries) {
    if (WritesSeveralBoards(options.ports))
        return RunBoardsWithConsoles(options, setup, ports, out, err, style, in, tries);
    const auto port = FirstPort(options);
    const std::string name = port.value_or(setup.port);
    const Resolution resolution = ResolveJob(port, options, setup, ports);
    const auto writeOnPort = [&](std::unique_ptr<SerialPort>& kept) {
        const auto tryOnce = [&](int attempt) {
            return WriteTry(resolution, setup, name, out, err, style, attempt, &kept);
        };
        return ExitStatusOf(
            RunTries(tries, name, resolution, tryOnce, Interrupted).run.report.outcome);
    };
    if (!resolution)
        return writeOnPort(*std::make_unique<std::unique_ptr<SerialPort>>());
    const DownloadJob* job = &*resolution;
    const auto writeAgain = [&](std::unique_ptr<SerialPort>& kept) {
        return WriteAgainRefused(setup, options, out, err) ? kExitUsage : writeOnPort(kept);
    };
    ConsoleJob console{nullptr,         job->device, options.monitor.baud.value_or(job->baud),
                       options.monitor, writeAgain,  style.verbosity == Verbosity::Quiet};
    console.resetAfter = job->reset.after;
    // An adapter coming back may refuse a moment (udev still setting it up):
    // it is tried again, so why it refused is not told.
    if (options.monitor.reconnect)
        console.reopen = [job](const std::string& device) {
            std::ostringstream unsaid;
            return OpenForConsole(*job, device, unsaid);
        };
    std::optional<BuildWatch> watch;
    if (options.watch) {
        watch.emplace(setup.file, LimitsOf(setup, options));
        watch->Written(FileSha256(setup.file));
        console.watch = &*watch;
    }
    std::optional<ProgramVerdict> verdict;
    if (options.answer.Awaits()) {
        verdict.emplace(options.answer);
        console.verdict = &*verdict;
        console.exitOnVerdict = options.exitOnVerdict;
    }
    if (options.monitor.start == MonitorStart::Only) {
        console.port = OpenForConsole(*job, err);
        if (!console.port)
            return kExitFailed;
    } else if (const int status = writeOnPort(console.port); status != kExitOk) {
        return status;
    }
    if (verdict)
        verdict->Start();
    return RunConsole(std::move(console), out, err, in);
}

// A series or a console, with the jig's --retries and --log for each of its
// boards' tries.
int WriteSeriesOrConsole(const Options& options, const Setup& setup, const PortMap& ports,
                         std::ostream& out, std::ostream& err, const DisplayStyle& style, int in) {
    if (options.repeat) {
        if (const auto refused =
                RefuseFileForBoards(setup.file, LimitsOf(setup, options), false, out, err))
            return *refused;
    }
    // The record is opened before any board is written; the jig keeps its own.
    std::unique_ptr<RecordFile> record;
    if (options.logFile) {
        auto opened = OpenRecordFile(*options.logFile,
                                     options.logCsv ? RecordFormat::Csv : RecordFormat::JsonLines);
        if (!opened) {
            err << "tervolt-cli: --log " << opened.error().reason << "\n";
            return kExitFailed;
        }
        record = std::move(*opened);
    }
    const TryRules tries{options.retries, record.get(),      setup.file,
                         setup.speed,     setup.eeprom == 1, &err};
    const int status = options.monitor.start != MonitorStart::None
                           ? RunWithConsole(options, setup, ports, out, err, style, in, tries)
                           : RunSeries(options, setup, ports, out, err, style, in, tries);
    // A record lost is output that could not be written.
    return record && record->Lost() && status == kExitOk ? kExitFailed : status;
}

// One download, several boards at once, or one board after another.
int WriteBoardsOnce(const Options& options, const Setup& setup, const PortMap& ports,
                    std::ostream& out, std::ostream& err, const DisplayStyle& style, int in) {
    InstallInterruptHandlers();
    if (options.monitor.start != MonitorStart::None || options.repeat)
        return WriteSeriesOrConsole(options, setup, ports, out, err, style, in);
    if (WantsJig(options)) {
        if (const auto refused = RefuseFileForBoards(setup.file, LimitsOf(setup, options),
                                                     options.jsonEvents, out, err))
            return *refused;
        const auto resolve = [&](const std::string& port) {
            return ResolveJob(port, options, setup, ports);
        };
        return RunJig(JigChoicesFrom(options, setup), resolve, out, err, Interrupted);
    }
    const bool severalBoards = WritesSeveralBoards(options.ports);
    if (severalBoards) {
        if (const auto refused =
                RefuseFileForBoards(setup.file, LimitsOf(setup, options), false, out, err))
            return *refused;
        return RunBoardsAtOnce(options, setup, ports, out, err, style);
    }
    const auto port = FirstPort(options);
    return RunDownload(ResolveJob(port, options, setup, ports), setup, port.value_or(setup.port),
                       out, err, style, options.answer);
}

// The run, then with --watch (and no console, which watches itself) the
// run again for each new build until Ctrl-C. The watch begins before the
// first run, so a build that lands meanwhile is not missed.
int WriteBoards(const Options& options, const Setup& setup, const PortMap& ports, std::ostream& out,
                std::ostream& err, const DisplayStyle& style, int in) {
    if (!options.watch || options.monitor.start != MonitorStart::None)
        return WriteBoardsOnce(options, setup, ports, out, err, style, in);
    InstallInterruptHandlers();
    BuildWatch watch(setup.file, LimitsOf(setup, options));
    const std::string sha256 = FileSha256(setup.file);
    const int status = WriteBoardsOnce(options, setup, ports, out, err, style, in);
    if (status == kExitOk || status == kExitNoAnswer)
        watch.Written(sha256);
    if (Interrupted())
        return status;
    const auto again = [&] { return WriteBoardsOnce(options, setup, ports, out, err, style, in); };
    return WatchAndWrite(watch, again, status, err, Interrupted);
}

// A COMn that [Ports] leads to raw TCP is held to the rule of the name it
// leads to: no pulse through it reaches the board. The settings file's
// Reset= counts as the command line's does.
std::optional<Refusal> RefuseMappedRawTcp(const Options& options, const Setup& setup,
                                          const PortMap& ports) {
    if (options.wait)
        return std::nullopt;
    const bool fromFile = options.ports.empty();
    const std::vector<std::string> names = fromFile ? std::vector{setup.port} : options.ports;
    const auto given = [](const std::string& text) {
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    };
    for (const auto& name : names) {
        const auto device = ComNumber(name) != 0 ? ports.Mapped(ComNumber(name)) : std::nullopt;
        if (!device)
            continue;
        const std::string subject = std::string(fromFile ? "Port=" : "--port ") + "'" + name +
                                    "' (" + *device + " in [Ports])";
        if (auto refusal =
                RefuseRawTcpReset(subject, *device, given(setup.reset), given(setup.resetAfter)))
            return refusal;
    }
    return std::nullopt;
}

int Usage(std::ostream& err, const std::string& reason) {
    err << "tervolt-cli: " << reason << "\nTry 'tervolt-cli --help'.\n";
    return kExitUsage;
}

std::string NotRegularReason(const NotRegular& why) {
    return why.error != 0  ? std::strerror(why.error)
           : why.directory ? "is a directory"
                           : "is not a regular file";
}

// Whether the HEX file is there to be read; says why not on both streams.
bool HexFileExists(const std::string& path, bool jsonEvents, std::ostream& out, std::ostream& err) {
    NotRegular notRegular;
    if (RegularFileAt(path, &notRegular))
        return true;
    ShowRefusal(std::string(NoFileBox(notRegular)), kExitUsage, jsonEvents, out);
    err << "tervolt-cli: " << path << ": " << NotRegularReason(notRegular) << "\n";
    return false;
}

// A log is appended to a regular file or to a new one, never to the HEX
// file: a FIFO would hold the run at its open until a reader came, a device
// would be written to, and the HEX file would carry the log's lines into
// the next board. The same file under another name is the same file.
std::optional<std::string> RefusedLogPath(const Options& options, const std::string& hexPath) {
    const auto hex = RegularFileAt(hexPath);
    const std::pair<const char*, const std::optional<std::string>*> logs[] = {
        {"--log", &options.logFile}, {"--monitor-log", &options.monitor.log}};
    for (const auto& [name, path] : logs) {
        if (!*path)
            continue;
        NotRegular why;
        const auto identity = RegularFileAt(**path, &why);
        if (identity && identity == hex)
            return std::string(name) + " " + **path + " is the HEX file itself";
        // A name that leads nowhere is a new file; one the system cannot
        // look at is told when it is opened.
        if (!identity && why.error == 0)
            return std::string(name) + " " + **path + ": " + NotRegularReason(why);
    }
    return std::nullopt;
}

}  // namespace

int RunCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
           bool outIsTerminal, std::size_t columns, int in) {
    Command command = ParseArguments(args);
    if (const auto* options = std::get_if<Options>(&command);
        options && options->repeat && ::isatty(in) != 1)
        command = UsageError{
            "--repeat waits for Enter between boards and needs a terminal on standard input"};
    if (const auto* usage = std::get_if<UsageError>(&command))
        return Usage(err, usage->reason);
    if (std::holds_alternative<ShowHelp>(command)) {
        out << HelpText();
        return kExitOk;
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        out << VersionText();
        return kExitOk;
    }
    if (std::holds_alternative<ListPorts>(command)) {
        SettingsFile settings(ProgramDirFromCwd());
        Setup unused;
        const LoadProblem problem = settings.Load(unused).problem;
        // The ports found are worth showing all the same; only the file's
        // own mapping is missing from the list.
        if (problem != LoadProblem::None)
            err << "tervolt-cli: warning: " << settings.Path() << " " << LoadProblemText(problem)
                << "; the ports it maps are not shown\n";
        out << PortListing(DiscoverSerialPorts(), settings.LoadPorts());
        return kExitOk;
    }
    if (const auto* doctor = std::get_if<RunDoctorCheck>(&command)) {
        if (doctor->networkPorts.empty())
            return RunDoctor(out);
        if (doctor->connectTimeout)
            SetConnectTimeout(*doctor->connectTimeout);
        return RunNetworkDoctor(doctor->networkPorts, out);
    }
    const Options& options = std::get<Options>(command);
    if (options.connectTimeout)
        SetConnectTimeout(*options.connectTimeout);

    const LoadedSetup loaded = LoadSetup(options);
    WarnAboutSettings(loaded, options, err);
    const Setup& setup = loaded.setup;
    WarnAboutReserves(LimitsOf(setup, options), err);
    const PortMap& ports = loaded.ports;
    // Without a settings file the window's default is its directory, which
    // names no file either.
    // The console alone needs no file until Ctrl-T f asks for one.
    const bool needsFile = options.monitor.start != MonitorStart::Only;
    if (needsFile && NamePart(setup.file).empty())
        return Usage(err, "no HEXFILE given, and tervolt.ini names none (File=)");
    const std::string hexPath = options.hexFile.value_or(setup.file);
    if (needsFile && !HexFileExists(hexPath, options.jsonEvents, out, err))
        return kExitUsage;
    if (const auto refused = RefusedLogPath(options, hexPath))
        return Usage(err, *refused);

    if (const auto refused = RefuseMappedRawTcp(options, setup, ports))
        return Usage(err, refused->reason);

    if (options.dryRun || options.info) {
        try {
            // A refused file is refused before anything happens on the line.
            const DryRunChoices choices{
                .eepromOn = setup.eeprom == 1,
                .limits = LimitsOf(setup, options),
                .baud = setup.speed.Baud(),
                .listLines = options.dryRun && options.verbosity != Verbosity::Quiet,
                .reset = ResetPlanOf(setup)};
            const bool ok = DryRun(setup.file, choices, out).ok;
            if (ok && options.answer.Awaits())
                out << "Would await the program's answer: " << RulesText(options.answer) << "\n";
            return ok ? kExitOk : kExitUsage;
        } catch (const RunError& e) {
            err << "tervolt-cli: " << FileErrorReason(setup.file, e.what()) << "\n";
            return kExitFailed;
        }
    }
    return WriteBoards(options, setup, ports, out, err, {outIsTerminal, columns, options.verbosity},
                       in);
}

}  // namespace tervolt::cli
