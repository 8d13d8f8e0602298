// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/cli.h"

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <variant>
#include <vector>

#include "base/integer_reading.h"
#include "base/system_path.h"
#include "cli/batch.h"
#include "cli/board_consoles.h"
#include "cli/board_ports.h"
#include "cli/board_run.h"
#include "cli/console.h"
#include "cli/console_display.h"
#include "cli/doctor.h"
#include "cli/dry_run.h"
#include "cli/interrupt.h"
#include "cli/jig.h"
#include "cli/monitor_console.h"
#include "cli/options.h"
#include "cli/port_listing.h"
#include "cli/repeat.h"
#include "engine/download.h"
#include "engine/file_check.h"
#include "engine/part_table.h"
#include "engine/port_setup.h"
#include "engine/run_error.h"
#include "engine/shared_read_file.h"
#include "engine/texts.h"
#include "ports/port_discovery.h"
#include "ports/port_lookup.h"
#include "ports/port_name.h"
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
// the command line gives its own, and a dry run opens no port at any speed.
bool TakesFromFile(const std::string& key, const Options& options) {
    if (key == "Port")
        return options.ports.empty() && !options.dryRun && !options.info;
    if (key == "Speed")
        return !options.speed && !options.dryRun && !options.info;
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
    if (auto* job = std::get_if<DownloadJob>(&resolution)) {
        if (options.searchTimeout.count() > 0)
            job->search.time = options.searchTimeout;
        job->limits = LimitsOf(setup, options);
    }
    return resolution;
}

// "Port: COM2 -> /dev/ttyUSB1 (FT232R USB UART, A50285BI)": the device a run
// is about to reset, and the name that led there when it was not the path.
// Nothing when no job could be made.
std::optional<std::string> PortLine(const std::string& name, const Resolution& resolution) {
    const auto* job = std::get_if<DownloadJob>(&resolution);
    if (!job)
        return std::nullopt;
    const bool named = ComNumber(name) != 0 || IsAutoPort(name);
    return "Port: " + (named ? name + " -> " : std::string()) +
           DescribeDevice(job->device, DiscoverPortsFor(job->device));
}

// The Port line of a run, none when quiet.
std::optional<std::string> PortLineUnlessQuiet(const std::string& name,
                                               const Resolution& resolution,
                                               const ConsoleStyle& style) {
    if (style.verbosity == Verbosity::Quiet)
        return std::nullopt;
    return PortLine(name, resolution);
}

// One board's download shown on `display`, which tells which device it
// resets (unless quiet) and, after the run, the one stderr line of what went
// wrong.
BoardRun WriteBoard(const Resolution& resolution, const Setup& setup, const std::string& name,
                    ConsoleDisplay& display, const ConsoleStyle& style) {
    std::optional<std::string> announced = PortLineUnlessQuiet(name, resolution, style);
    // Which line goes which way when, to hold against the board's wiring,
    // told as the port opens, before the first pulse.
    if (const auto* job = std::get_if<DownloadJob>(&resolution);
        announced && job && style.verbosity == Verbosity::Verbose)
        for (const auto& line : ResetTimeline(job->reset)) *announced += "\n" + line;
    display.AnnouncePort(std::move(announced));
    BoardRun run = RunBoard(resolution, {name, setup.speed}, display, display);
    // The engine leaves "All OK !" as its last word; the reset by hand that
    // starts the new program is asked for after it.
    if (const auto* job = std::get_if<DownloadJob>(&resolution);
        job && run.report.outcome == RunOutcome::Success &&
        job->reset.after.mode == ResetSequence::Mode::Manual && style.verbosity != Verbosity::Quiet)
        display.Line(kInfoPressReset);
    display.Finish();
    if (run.reason)
        display.Diagnostic(*run.reason);
    return run;
}

int RunDownload(const Resolution& resolution, const Setup& setup, const std::string& name,
                std::ostream& out, std::ostream& err, ConsoleStyle style) {
    ConsoleDisplay display(out, err, style, setup.eeprom == 1, Interrupted);
    return ExitStatusOf(WriteBoard(resolution, setup, name, display, style).report.outcome);
}

// The file read once for all the boards to come, before any is touched: a
// refused file is told as a single board's would be, and no board starts.
std::optional<int> RefuseFileForBoards(const std::string& path, const MemoryLimits& limits,
                                       std::ostream& out, std::ostream& err) {
    try {
        const FileCheck check = CheckHexFile(path, limits);
        if (check.verdict == FileCheck::Verdict::Ok)
            return std::nullopt;
        out << NormaliseLineBreaks(check.box) << "\n" << std::flush;
        err << "tervolt-cli: " << path << ": " << RefusalReason(check) << "\n";
        return kExitUsage;
    } catch (const RunError& e) {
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
                                                  const ConsoleStyle& style) {
    const BoardPorts chosen = ChooseBoardPorts(options.ports, AdapterDevices);
    if (const auto* refused = std::get_if<PortsRefused>(&chosen)) {
        err << "tervolt-cli: " << refused->reason << "\nTry 'tervolt-cli --help'.\n";
        return std::nullopt;
    }
    std::vector<BoardJob> boards;
    for (const auto& port : std::get<std::vector<std::string>>(chosen))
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

BoardChoices BatchChoices(const Setup& setup, const ConsoleStyle& style) {
    return {setup.eeprom == 1, style.verbosity == Verbosity::Quiet, setup.speed};
}

// Every board of the --port values at once.
int RunBoardsAtOnce(const Options& options, const Setup& setup, const PortMap& ports,
                    std::ostream& out, std::ostream& err, const ConsoleStyle& style) {
    const auto boards = ChooseBoards(options, setup, ports, err, style);
    if (!boards)
        return kExitUsage;
    return RunBatch(*boards, BatchChoices(setup, style), out, err, style.terminal, Interrupted);
}

// One board after another on the one port, each shown as a single board's.
int RunSeries(const Options& options, const Setup& setup, const PortMap& ports, std::ostream& out,
              std::ostream& err, const ConsoleStyle& style, int in) {
    const auto port = FirstPort(options);
    const auto writeBoard = [&] {
        const auto start = ConsoleDisplay::Clock::now();
        ConsoleDisplay display(out, err, style, setup.eeprom == 1, Interrupted);
        const std::string name = port.value_or(setup.port);
        const Resolution resolution = ResolveJob(port, options, setup, ports);
        const RunReport report = WriteBoard(resolution, setup, name, display, style).report;
        const std::chrono::duration<double> took = ConsoleDisplay::Clock::now() - start;
        return BoardReport{{},
                           report.outcome,
                           ResultText(report.outcome, report.lastInfo, report.lastBox),
                           report.records,
                           took.count()};
    };
    return RunRepeat({port.value_or(setup.port), writeBoard, in, Interrupted}, out);
}

// The console's port without a download: opened and set up as a download
// would (both modem lines off), or nothing, told why.
std::unique_ptr<SerialPort> OpenForConsole(const DownloadJob& job, std::ostream& err) {
    auto port = MakeSystemSerialPort();
    if (!port->Open(job.device)) {
        err << "tervolt-cli: " << job.device << ": "
            << OpenFailureReason(port->LastError(), job.device) << "\n";
        return nullptr;
    }
    if (!port->ReadParameters() || !port->WriteParameters(job.baud)) {
        err << "tervolt-cli: " << job.device << ": cannot set " << job.baud << " Bd 8-N-1\n";
        return nullptr;
    }
    port->SetDtr(false);
    port->SetRts(false);
    return port;
}

// Every board's port for the consoles alone: 0 when all opened, else 1; a
// board whose port did not open, told why, has no console.
int OpenEveryConsole(std::span<const BoardJob> boards, const std::string& speed, KeptPorts& ports,
                     std::ostream& err) {
    int status = kExitOk;
    ports.resize(boards.size());
    for (std::size_t i = 0; i < boards.size(); ++i) {
        const auto* job = std::get_if<DownloadJob>(&boards[i].resolution);
        if (job)
            ports[i] = OpenForConsole(*job, err);
        else
            err << "tervolt-cli: "
                << LedByPort(boards[i].port, "",
                             RefusedJobReason(std::get<ResolveError>(boards[i].resolution),
                                              boards[i].port, speed))
                << "\n";
        if (!ports[i])
            status = kExitFailed;
    }
    return status;
}

// Every board at once, each keeping its port after "All OK !", then the
// consoles of those boards; or, with --monitor-only, the consoles alone on
// every board's port. Ctrl-T f writes every board again on its port.
int RunBoardsWithConsoles(const Options& options, const Setup& setup, const PortMap& ports,
                          std::ostream& out, std::ostream& err, const ConsoleStyle& style,
                          int in) {
    if (options.monitor.start != MonitorStart::Only) {
        if (const auto refused =
                RefuseFileForBoards(setup.file, LimitsOf(setup, options), out, err))
            return *refused;
    }
    const auto boards = ChooseBoards(options, setup, ports, err, style);
    if (!boards)
        return kExitUsage;
    BoardConsolesJob consoles;
    consoles.choices = options.monitor;
    consoles.terminal = style.terminal;
    consoles.quiet = style.verbosity == Verbosity::Quiet;
    consoles.writeAgain = [&](KeptPorts& kept) {
        return RunBatch(*boards, BatchChoices(setup, style), out, err, style.terminal, Interrupted,
                        &kept);
    };
    for (const auto& board : *boards) {
        const auto* job = std::get_if<DownloadJob>(&board.resolution);
        consoles.boards.push_back({board.port, job ? job->device : board.port,
                                   job ? options.monitor.baud.value_or(job->baud) : 0});
    }
    if (options.monitor.start == MonitorStart::Only)
        consoles.batchStatus = OpenEveryConsole(*boards, setup.speed, consoles.ports, err);
    else
        consoles.batchStatus = consoles.writeAgain(consoles.ports);
    return RunBoardConsoles(std::move(consoles), out, err, in);
}

// The download that keeps its port, then the console on it; or, with
// --monitor-only, the console alone. Ctrl-T f writes on the same port.
int RunWithConsole(const Options& options, const Setup& setup, const PortMap& ports,
                   std::ostream& out, std::ostream& err, const ConsoleStyle& style, int in) {
    InstallInterruptHandlers();
    if (WritesSeveralBoards(options.ports))
        return RunBoardsWithConsoles(options, setup, ports, out, err, style, in);
    const auto port = FirstPort(options);
    const std::string name = port.value_or(setup.port);
    const Resolution resolution = ResolveJob(port, options, setup, ports);
    const auto writeOnPort = [&](std::unique_ptr<SerialPort>& kept) {
        ConsoleDisplay display(out, err, style, setup.eeprom == 1, Interrupted);
        display.AnnouncePort(PortLineUnlessQuiet(name, resolution, style));
        const BoardRun run = RunBoard(resolution, {name, setup.speed}, display, display, &kept);
        display.Finish();
        if (run.reason)
            display.Diagnostic(*run.reason);
        return ExitStatusOf(run.report.outcome);
    };
    const auto* job = std::get_if<DownloadJob>(&resolution);
    if (!job)
        return writeOnPort(*std::make_unique<std::unique_ptr<SerialPort>>());
    ConsoleJob console{nullptr, job->device, options.monitor.baud.value_or(job->baud),
                       options.monitor, writeOnPort, style.verbosity == Verbosity::Quiet};
    if (options.monitor.start == MonitorStart::Only) {
        console.port = OpenForConsole(*job, err);
        if (!console.port)
            return kExitFailed;
    } else if (const int status = writeOnPort(console.port); status != kExitOk) {
        return status;
    }
    return RunConsole(std::move(console), out, err, in);
}

// One download, several boards at once, or one board after another.
int WriteBoards(const Options& options, const Setup& setup, const PortMap& ports,
                std::ostream& out, std::ostream& err, const ConsoleStyle& style, int in) {
    if (options.monitor.start != MonitorStart::None)
        return RunWithConsole(options, setup, ports, out, err, style, in);
    InstallInterruptHandlers();
    if (WantsJig(options)) {
        // JSON events own stdout: the refusal's box goes to stderr there.
        if (const auto refused =
                RefuseFileForBoards(setup.file, LimitsOf(setup, options),
                                options.jsonEvents ? err : out, err))
            return *refused;
        const auto resolve = [&](const std::string& port) {
            return ResolveJob(port, options, setup, ports);
        };
        return RunJig(JigChoicesFrom(options, setup), resolve, out, err, Interrupted);
    }
    const bool severalBoards = WritesSeveralBoards(options.ports);
    if (severalBoards || options.repeat) {
        if (const auto refused =
                RefuseFileForBoards(setup.file, LimitsOf(setup, options), out, err))
            return *refused;
    }
    if (severalBoards)
        return RunBoardsAtOnce(options, setup, ports, out, err, style);
    if (options.repeat)
        return RunSeries(options, setup, ports, out, err, style, in);
    const auto port = FirstPort(options);
    return RunDownload(ResolveJob(port, options, setup, ports), setup, port.value_or(setup.port),
                       out, err, style);
}

int Usage(std::ostream& err, const std::string& reason) {
    err << "tervolt-cli: " << reason << "\nTry 'tervolt-cli --help'.\n";
    return kExitUsage;
}

// Whether the HEX file is there to be read; says why not on both streams.
bool HexFileExists(const std::string& path, std::ostream& out, std::ostream& err) {
    NotRegular notRegular;
    if (RegularFileAt(path, &notRegular))
        return true;
    const std::string why = notRegular.error != 0 ? std::strerror(notRegular.error)
                            : notRegular.directory ? "is a directory"
                                                   : "is not a regular file";
    out << NormaliseLineBreaks(NoFileBox(notRegular)) << "\n";
    out.flush();
    err << "tervolt-cli: " << path << ": " << why << "\n";
    return false;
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
    if (std::holds_alternative<RunDoctorCheck>(command))
        return RunDoctor(out);
    const Options& options = std::get<Options>(command);

    const LoadedSetup loaded = LoadSetup(options);
    WarnAboutSettings(loaded, options, err);
    const Setup& setup = loaded.setup;
    const PortMap& ports = loaded.ports;
    // Without a settings file the window's default is its directory, which
    // names no file either.
    // The console alone needs no file until Ctrl-T f asks for one.
    const bool needsFile = options.monitor.start != MonitorStart::Only;
    if (needsFile && NamePart(setup.file).empty())
        return Usage(err, "no HEXFILE given, and tervolt.ini names none (File=)");
    if (needsFile && !HexFileExists(options.hexFile.value_or(setup.file), out, err))
        return kExitUsage;

    if (options.dryRun || options.info) {
        try {
            // A refused file is refused before anything happens on the line.
            const std::int32_t baud = ReadInteger(setup.speed);
            const DryRunChoices choices{.eepromOn = setup.eeprom == 1,
                                        .limits = LimitsOf(setup, options),
                                        .baud = baud > 0 ? static_cast<unsigned>(baud) : 0,
                                        .listLines = options.dryRun,
                                        .reset = ResetPlanOf(setup)};
            return DryRun(setup.file, choices, out).ok ? kExitOk : kExitUsage;
        } catch (const RunError& e) {
            err << "tervolt-cli: " << FileErrorReason(setup.file, e.what()) << "\n";
            return kExitFailed;
        }
    }
    return WriteBoards(options, setup, ports, out, err, {outIsTerminal, columns, options.verbosity},
                       in);
}

}  // namespace tervolt::cli
