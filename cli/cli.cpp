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
#include "engine/engine.h"
#include "engine/run_error.h"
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
    if (!options.ports.empty()) {
        const std::string& port = options.ports.front();
        if (IsDevicePath(port)) {
            choices.ports.Set(1, port);
            choices.setup.Port = "COM1";
        } else {
            choices.setup.Port = port;
        }
    }
    if (options.speed)
        choices.setup.Speed = *options.speed;
    if (options.eeprom)
        choices.setup.Eeprom = *options.eeprom ? 1 : 0;
    if (options.hexFile)
        choices.setup.File =
            std::filesystem::absolute(*options.hexFile).lexically_normal().string();
    return choices;
}

std::string Device(const Choices& choices) {
    return choices.ports.Resolve(choices.setup.Port).value_or(choices.setup.Port);
}

std::string SecondsText(ConsoleDisplay::Clock::duration elapsed) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// The one stderr line that says what went wrong and where.
void ReportFailure(RunOutcome outcome, Engine& engine, ConsoleDisplay& display,
                   const Choices& choices) {
    const std::string& file = choices.setup.File;
    switch (outcome) {
        case RunOutcome::OpenFailed:
            if (engine.PortHandle().LastError() != 0)
                display.Diagnostic(
                    OpenFailureReason(engine.PortHandle().LastError(), Device(choices)));
            else
                display.Diagnostic(Device(choices) + ": " + display.LastBox());
            break;
        case RunOutcome::SearchTimedOut:
            display.Diagnostic(Device(choices) + ": the bootloader did not answer " +
                               std::to_string(display.Probes()) + " probes in " +
                               SecondsText(display.SearchTime()));
            break;
        case RunOutcome::Failed:
            display.Diagnostic(file + ": " + display.ExchangeFailure().value_or(display.LastBox()));
            break;
        default:
            break;
    }
}

int Download(const Options& options, Choices& choices, std::ostream& out, std::ostream& err,
             ConsoleStyle style) {
    InstallInterruptHandlers();
    ConsoleDisplay display(out, err, style, choices.setup.Eeprom == 1, Interrupted);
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
        display.Finish();
        display.Diagnostic(engine.Setup.File + ": " + ErrorBoxText(e.what()));
        return kExitFailed;
    }
    display.Finish();
    const RunOutcome outcome = engine.LastOutcome();
    ReportFailure(outcome, engine, display, choices);
    return ExitStatus(outcome);
}

int Usage(std::ostream& err, const std::string& reason) {
    err << "tervolt-cli: " << reason << "\nTry 'tervolt-cli --help'.\n";
    return kExitUsage;
}

// Whether the HEX file can be read at all; says why not on both streams.
bool HexFileExists(const std::string& path, std::ostream& out, std::ostream& err) {
    struct stat st {};
    const bool found = ::stat(path.c_str(), &st) == 0;
    if (found && S_ISREG(st.st_mode))
        return true;
    const std::string why = !found                ? std::strerror(errno)
                            : S_ISDIR(st.st_mode) ? "is a directory"
                                                  : "is not a regular file";
    out << NormaliseLineBreaks("No hex file specified or \n\rfile does not exist !") << "\n";
    out.flush();
    err << "tervolt-cli: " << path << ": " << why << "\n";
    return false;
}

}  // namespace

int RunCli(std::span<const std::string> args, std::ostream& out, std::ostream& err,
           bool outIsTerminal, std::size_t columns) {
    const Command command = ParseArguments(args);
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
    const Options& options = std::get<Options>(command);

    Choices choices = LoadChoices(options);
    // Without a settings file the window's default is its directory, which
    // names no file either.
    if (NamePart(choices.setup.File).empty())
        return Usage(err, "no HEXFILE given, and tervolt.ini names none (File=)");
    if (!HexFileExists(options.hexFile.value_or(choices.setup.File), out, err))
        return kExitUsage;

    if (options.dryRun) {
        try {
            return DryRun(choices.setup.File, choices.setup.Eeprom == 1, out).ok ? kExitOk
                                                                                 : kExitFailed;
        } catch (const RunError& e) {
            err << "tervolt-cli: " << choices.setup.File << ": " << ErrorBoxText(e.what()) << "\n";
            return kExitFailed;
        }
    }
    return Download(options, choices, out, err, {outIsTerminal, columns, options.verbosity});
}

}  // namespace tervolt::cli
