// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <variant>

#include "cli/console_display.h"
#include "cli/dry_run.h"
#include "cli/interrupt.h"
#include "cli/open_failure.h"
#include "cli/options.h"
#include "engine/download.h"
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
    if (options.port && !IsDevicePath(*options.port))
        setup.Port = *options.port;
    if (options.speed)
        setup.Speed = *options.speed;
    if (options.eeprom)
        setup.Eeprom = *options.eeprom ? 1 : 0;
    return setup;
}

// The job: a device path given on the command line is used as it stands,
// a port name goes through the port map.
Resolution ResolveJob(const Options& options, const TSetup& setup, const PortMap& ports) {
    Resolution resolution = options.port && IsDevicePath(*options.port)
                                ? ResolveOnDevice(*options.port, setup)
                                : Resolve(setup, ports);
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
    if (outcome == RunOutcome::FileRefused) {
        const FileCheck& check = download.LastCheck();
        err << "tervolt-cli: " << job.hexFile.string() << ": ";
        if (check.verdict == FileCheck::Verdict::NoFile)
            err << "not a regular file\n";
        else if (check.line == 0)
            err << check.problem << "\n";
        else
            err << "line " << check.line << ": " << check.problem << "\n";
    }
    if (download.Port().Vanished())
        err << "tervolt-cli: " << job.device << ": device went away\n";
}

int RunDownload(const Resolution& resolution, bool eeprom, std::ostream& out, std::ostream& err,
                bool outIsTerminal) {
    InstallInterruptHandlers();
    ConsoleDisplay display(out, outIsTerminal, eeprom, Interrupted);
    const auto* job = std::get_if<DownloadJob>(&resolution);
    if (!job)
        return ExitStatus(RefuseRun(std::get<ResolveError>(resolution).box, display));

    Download download;
    RunOutcome outcome = RunOutcome::None;
    try {
        outcome = download.Run(*job, display);
    } catch (const RunError& e) {
        display.Line(ErrorBoxText(e.what()));
        return kExitFailed;
    }
    display.Finish();
    if (outcome == RunOutcome::OpenFailed && download.Port().LastError() != 0)
        display.Line(OpenFailureReason(download.Port().LastError(), job->device));
    TellWhy(download, *job, outcome, err);
    return ExitStatus(outcome);
}

}  // namespace

int RunCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
           bool outIsTerminal) {
    const Command command = ParseArguments(args);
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
    return RunDownload(ResolveJob(options, setup, ports), setup.Eeprom == 1, out, err,
                       outIsTerminal);
}

}  // namespace tervolt::cli
