// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include "cli/batch.h"
#include "cli/board_run.h"
#include "cli/console_display.h"
#include "cli/dry_run.h"
#include "cli/interrupt.h"
#include "cli/options.h"
#include "cli/repeat.h"
#include "engine/download.h"
#include "engine/file_check.h"
#include "engine/run_error.h"
#include "settings/job_resolver.h"
#include "settings/settings_file.h"

namespace tervolt::cli {
namespace {

int ExitStatus(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Success:
            return kExitOk;
        case RunOutcome::SearchTimedOut:
            return kExitNotFound;
        case RunOutcome::FileRefused:
            return kExitUsage;  // nothing happened on the line
        case RunOutcome::SearchCancelled:
        case RunOutcome::Cancelled:
            return kExitCancelled;
        default:
            return kExitFailed;
    }
}

// The settings file's choices with the command line's laid over them.
TSetup LoadSetup(const Options& options, PortMap& ports) {
    TSetup setup;
    // Loaded by the window's rules; nothing is ever saved from here.
    SettingsFile settings(ProgramDirFromCwd());
    settings.Load(setup);
    ports = settings.LoadPorts();
    if (options.ports.size() == 1 && !IsDevicePath(options.ports[0]))
        setup.Port = options.ports[0];
    if (options.speed)
        setup.Speed = *options.speed;
    if (options.eeprom)
        setup.Eeprom = *options.eeprom ? 1 : 0;
    return setup;
}

// The job on `port` (none: the settings file's): a device path given on the
// command line is used as it stands, a port name goes through the port map.
Resolution ResolveJob(const std::optional<std::string>& port, const Options& options, TSetup setup,
                      const PortMap& ports) {
    if (port && !IsDevicePath(*port))
        setup.Port = *port;
    Resolution resolution =
        port && IsDevicePath(*port) ? ResolveOnDevice(*port, setup) : Resolve(setup, ports);
    if (auto* job = std::get_if<DownloadJob>(&resolution)) {
        if (options.searchTimeout.count() > 0)
            job->search.time = options.searchTimeout;
    }
    return resolution;
}

// What the console's own lines leave out, for whoever reads stderr: the
// refused line and what is wrong with it, or that the device went away.
void TellWhy(const Download& download, const DownloadJob& job, RunOutcome outcome,
             std::ostream& err) {
    for (const auto& why : WhyItEnded(download, job, outcome))
        err << "tervolt-cli: " << why << "\n";
}

int RunDownload(const Resolution& resolution, bool eeprom, std::ostream& out, std::ostream& err,
                bool outIsTerminal) {
    ConsoleDisplay display(out, outIsTerminal, eeprom, Interrupted);
    const RunOutcome outcome = RunBoard(
        resolution, display, [&](const std::string& text) { display.Line(text); },
        [&](const Download& download, const DownloadJob& job, RunOutcome ending) {
            TellWhy(download, job, ending, err);
        });
    display.Finish();
    return ExitStatus(outcome);
}

// The file read once for all the boards to come, before any is touched: a
// refused file is told as a single board's would be, and no board starts.
std::optional<int> RefuseFileForBoards(const std::string& path, std::ostream& out,
                                       std::ostream& err) {
    try {
        const FileCheck check = CheckHexFile(path);
        if (check.verdict == FileCheck::Verdict::Ok)
            return std::nullopt;
        out << NormaliseLineBreaks(check.box) << "\n" << std::flush;
        err << "tervolt-cli: " << FileRefusal(check, path) << "\n";
        return kExitUsage;
    } catch (const RunError& e) {
        out << ErrorBoxText(e.what()) << "\n";
        return kExitFailed;
    }
}

// One download, several boards at once, or one board after another.
int WriteBoards(const Options& options, const TSetup& setup, const PortMap& ports,
                std::ostream& out, std::ostream& err, bool outIsTerminal, int in) {
    InstallInterruptHandlers();
    const bool eeprom = setup.Eeprom == 1;
    if (options.ports.size() > 1 || options.repeat) {
        if (const auto refused = RefuseFileForBoards(setup.File, out, err))
            return *refused;
    }
    if (options.ports.size() > 1) {
        std::vector<BoardJob> boards;
        for (const auto& port : options.ports)
            boards.push_back({port, ResolveJob(port, options, setup, ports)});
        if (const auto device = SharedDevice(boards)) {
            err << "tervolt-cli: two --port values name " << *device
                << "\nTry 'tervolt-cli --help'.\n";
            return kExitUsage;
        }
        return RunBatch(boards, eeprom, out, outIsTerminal, Interrupted);
    }
    const std::optional<std::string> port =
        options.ports.empty() ? std::nullopt : std::optional(options.ports[0]);
    if (options.repeat) {
        const RepeatSetup repeat{port.value_or(setup.Port),
                                 [&] { return ResolveJob(port, options, setup, ports); }, eeprom,
                                 in, Interrupted};
        return RunRepeat(repeat, out, outIsTerminal);
    }
    return RunDownload(ResolveJob(port, options, setup, ports), eeprom, out, err, outIsTerminal);
}

}  // namespace

int RunCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
           bool outIsTerminal, int in) {
    Command command = ParseArguments(args);
    if (const auto* options = std::get_if<Options>(&command);
        options && options->repeat && ::isatty(in) != 1)
        command = UsageError{
            "--repeat waits for Enter between boards and needs a terminal on "
            "standard input"};
    if (const auto* usage = std::get_if<UsageError>(&command)) {
        err << "tervolt-cli: " << usage->reason << "\nTry 'tervolt-cli --help'.\n";
        return kExitUsage;
    }
    if (std::holds_alternative<ShowHelp>(command)) {
        out << HelpText();
        return kExitOk;
    }
    if (std::holds_alternative<ShowVersion>(command)) {
        out << VersionText();
        return kExitOk;
    }
    const Options& options = std::get<Options>(command);

    struct stat st {};
    const bool found = ::stat(options.hexFile.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) {
        const std::string why = !found                ? std::strerror(errno)
                                : S_ISDIR(st.st_mode) ? "is a directory"
                                                      : "is not a regular file";
        out << NormaliseLineBreaks("No hex file specified or \n\rfile does not exist !") << "\n";
        out << options.hexFile << ": " << why << "\n";
        return kExitUsage;
    }

    PortMap ports;
    TSetup setup = LoadSetup(options, ports);
    setup.File = std::filesystem::absolute(options.hexFile).lexically_normal().string();

    if (options.dryRun) {
        try {
            // A refused file is refused before anything happens on the line.
            return DryRun(setup.File, setup.Eeprom == 1, out).ok ? kExitOk : kExitUsage;
        } catch (const RunError& e) {
            out << ErrorBoxText(e.what()) << "\n";
            return kExitFailed;
        }
    }
    return WriteBoards(options, setup, ports, out, err, outIsTerminal, in);
}

}  // namespace tervolt::cli
