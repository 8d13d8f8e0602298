// SPDX-License-Identifier: GPL-2.0-or-later
#include "cli/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/console_display.h"
#include "cli/dry_run.h"
#include "cli/interrupt.h"
#include "cli/open_failure.h"
#include "cli/options.h"
#include "cli/port_listing.h"
#include "engine/engine.h"
#include "engine/run_error.h"
#include "settings/port_discovery.h"
#include "settings/settings_file.h"

namespace tervolt::cli {
namespace {

int ExitStatus(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Success:
            return kExitOk;
        case RunOutcome::SearchTimedOut:
            return kExitNotFound;
        case RunOutcome::SearchCancelled:
        case RunOutcome::Cancelled:
            return kExitCancelled;
        default:
            return kExitFailed;
    }
}

// What the run will use: the settings file's choices with the command
// line's laid over them.
struct Choices {
    TSetup setup;
    PortMap ports;
};

Choices LoadChoices(const Options& options) {
    Choices choices;
    // Loaded by the window's rules; nothing is ever saved from here.
    SettingsFile settings(ProgramDirFromCwd());
    settings.Load(choices.setup);
    choices.ports = settings.LoadPorts();
    if (options.port) {
        if (IsDevicePath(*options.port)) {
            choices.ports.Set(1, *options.port);
            choices.setup.Port = "COM1";
        } else {
            choices.setup.Port = *options.port;
        }
    }
    if (options.speed)
        choices.setup.Speed = *options.speed;
    if (options.eeprom)
        choices.setup.Eeprom = *options.eeprom ? 1 : 0;
    return choices;
}

int Download(const Options& options, Choices& choices, std::ostream& out, bool outIsTerminal) {
    InstallInterruptHandlers();
    ConsoleDisplay display(out, outIsTerminal, choices.setup.Eeprom == 1, Interrupted);
    Engine engine(display);
    display.AttachCancelFlag(&engine.CancelRequested);
    engine.Setup = choices.setup;
    engine.Ports = choices.ports;
    engine.FileValid = true;
    SearchBound bound;
    if (options.searchTimeout.count() > 0)
        bound.time = options.searchTimeout;
    engine.SetSearchBound(bound);

    try {
        engine.Programing(engine.Setup.File);
    } catch (const RunError& e) {
        display.Line(ErrorBoxText(e.what()));
        return kExitFailed;
    }
    display.Finish();
    const RunOutcome outcome = engine.LastOutcome();
    if (outcome == RunOutcome::OpenFailed && engine.PortHandle().LastError() != 0) {
        const auto device = engine.Ports.Resolve(engine.Setup.Port);
        display.Line(OpenFailureReason(engine.PortHandle().LastError(), device.value_or("")));
    }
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
    if (std::holds_alternative<ListPorts>(command)) {
        out << PortListing(DiscoverSerialPorts(), SettingsFile(ProgramDirFromCwd()).LoadPorts());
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

    Choices choices = LoadChoices(options);
    choices.setup.File = std::filesystem::absolute(options.hexFile).lexically_normal().string();

    if (options.dryRun) {
        try {
            return DryRun(choices.setup.File, choices.setup.Eeprom == 1, out).ok ? kExitOk
                                                                                 : kExitFailed;
        } catch (const RunError& e) {
            out << ErrorBoxText(e.what()) << "\n";
            return kExitFailed;
        }
    }
    return Download(options, choices, out, outIsTerminal);
}

}  // namespace tervolt::cli
