// SPDX-License-Identifier: GPL-2.0-or-later
#include "settings/settings_file.h"

#include "base/atomic_file.h"
#include "base/integer_reading.h"
#include "base/shared_read_file.h"
#include "engine/part_table.h"
#include "engine/reset_plan.h"
#include "settings/ini_file.h"
#include "settings/ini_text.h"

namespace tervolt {
namespace {

constexpr std::string_view kSetup = "Setup";
constexpr std::string_view kPorts = "Ports";
constexpr std::string_view kMonitor = "Monitor";
constexpr std::string_view kAfterWriting = "TerminalAfterWriting";
constexpr std::string_view kWriteOnChange = "WriteOnChange";

template <std::size_t N>
int IndexOf(const std::array<std::string_view, N>& choices, const std::string& text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (choices[i] == text)
            return static_cast<int>(i);
    }
    return -1;
}

bool IsRegularFile(const std::string& path) {
    return !path.empty() && RegularFileAt(path).has_value();
}

LoadProblem ProblemOf(ini::ReadStatus status) {
    switch (status) {
        case ini::ReadStatus::Unreadable:
            return LoadProblem::Unreadable;
        case ini::ReadStatus::TooLarge:
            return LoadProblem::TooLarge;
        default:
            return LoadProblem::None;
    }
}

// Whether the integer reading gave back the very text it read: "yes",
// "-1x" or "$1" mean a number other than the one written.
bool ReadsAsWritten(const std::string& text, std::int32_t value) {
    return text == std::to_string(value);
}

// Part= in the part table's own spelling; a name it does not know is
// dropped, so the file is measured against no part rather than a guess.
// An empty value is simply no part.
void TakePart(std::string& part, bool found, std::vector<Replacement>& replaced) {
    if (part.empty())
        return;
    if (const auto known = FindPart(part)) {
        part = std::string(known->name);
        return;
    }
    if (found)
        replaced.push_back({"Part", part, ""});
    part.clear();
}

// A reset sequence the file holds, kept when it reads and otherwise
// dropped for the default, which is told as a replacement.
void CheckReset(std::string& text, bool found, const char* key, const ResetSequence& fallback,
                std::vector<Replacement>& replaced) {
    if (!found || ParseResetSequence(text, fallback))
        return;
    replaced.push_back({key, text, SpellResetSequence(fallback)});
    text.clear();
}

// A console key is written once it matters: when the file has it, or when
// it leaves its default.
void SetConsoleValue(std::vector<ini::Line>& lines, std::string_view key, const std::string& value,
                     bool isDefault) {
    if (isDefault && !ini::FindValue(lines, kSetup, key))
        return;
    ini::SetValue(lines, kSetup, key, value);
}

void SetConsoleValues(std::vector<ini::Line>& lines, const ConsoleSetup& console) {
    SetConsoleValue(lines, kMonitor, console.monitor, console.monitor.empty());
    SetConsoleValue(lines, kAfterWriting, console.terminalAfterWriting ? "1" : "0",
                    !console.terminalAfterWriting);
    SetConsoleValue(lines, kWriteOnChange, console.writeOnChange ? "1" : "0",
                    !console.writeOnChange);
}

}  // namespace

std::string LoadProblemText(LoadProblem problem) {
    switch (problem) {
        case LoadProblem::Unreadable:
            return "cannot be read";
        case LoadProblem::TooLarge:
            return "is larger than 1 MB";
        default:
            return {};
    }
}

SettingsFile::SettingsFile(std::string programDir)
    : programDir_(std::move(programDir)), path_(programDir_ + "tervolt.ini") {}

SettingsFile::~SettingsFile() = default;

SetupView SettingsFile::Load(Setup& setup) {
    // A file that is there but cannot be read counts as no file: the start
    // goes on with the defaults, and the file is kept from then on, since
    // saving would put the defaults over whatever it holds.
    const ini::FileText file = ini::ReadFileText(path_);
    keepFile_ = ProblemOf(file.status) != LoadProblem::None;
    // Only the keys the file has: a missing one takes its default unasked.
    bool hasPort = false, hasSpeed = false, hasEeprom = false, hasPart = false, hasReset = false,
         hasResetAfter = false;
    std::string speedText = "19200", eepromText;
    if (file.status == ini::ReadStatus::Read) {
        const auto lines = ini::ParseLines(file.text);
        auto value = [&](std::string_view key, bool& found) {
            auto text = ini::FindValue(lines, kSetup, key);
            found = text.has_value();
            return text.value_or("");
        };
        bool unused = false;
        setup.file = value("File", unused);
        setup.port = value("Port", hasPort);
        speedText = value("Speed", hasSpeed);
        eepromText = value("Eeprom", hasEeprom);
        setup.eeprom = ReadInteger(eepromText);
        setup.part = value("Part", hasPart);
        setup.reset = value("Reset", hasReset);
        setup.resetAfter = value("ResetAfter", hasResetAfter);
    } else {
        setup.file = programDir_;
        setup.port = "COM1";
        setup.eeprom = 0;
        setup.part.clear();
        setup.reset.clear();
        setup.resetAfter.clear();
    }

    SetupView view;
    view.fileName = NamePart(setup.file);
    view.portIndex = IndexOf(kPortChoices, setup.port);
    if (view.portIndex < 0) {
        view.portIndex = 0;
        if (hasPort)
            view.replaced.push_back({"Port", setup.port, "COM1"});
        setup.port = "COM1";
    }
    view.speedIndex = IndexOf(kSpeedChoices, speedText);
    if (view.speedIndex < 0) {
        view.speedIndex = 3;
        if (hasSpeed)
            view.replaced.push_back({"Speed", speedText, "19200"});
        speedText = "19200";
    }
    setup.speed = ReadSpeed(speedText);
    if (hasEeprom && !ReadsAsWritten(eepromText, setup.eeprom))
        view.replaced.push_back({"Eeprom", eepromText, std::to_string(setup.eeprom)});
    TakePart(setup.part, hasPart, view.replaced);
    CheckReset(setup.reset, hasReset, "Reset", DefaultResetBefore(), view.replaced);
    CheckReset(setup.resetAfter, hasResetAfter, "ResetAfter", DefaultResetAfter(), view.replaced);
    view.eepromTicked = setup.eeprom == 1;
    view.fileValid = IsRegularFile(setup.file);
    view.problem = ProblemOf(file.status);
    return view;
}

void SettingsFile::Save(const Setup& setup, const ConsoleSetup* console) {
    if (keepFile_)
        return;
    // The file is read again now, so whatever was edited in it while the
    // program ran (the port map, say) is kept too.
    const ini::FileText file = ini::ReadFileText(path_);
    if (ProblemOf(file.status) != LoadProblem::None)
        throw SaveError("Unable to write to " + path_);

    auto lines = ini::ParseLines(file.text);
    ini::SetValue(lines, kSetup, "File", setup.file);
    ini::SetValue(lines, kSetup, "Port", setup.port);
    ini::SetValue(lines, kSetup, "Speed", setup.speed.Text());
    ini::SetValue(lines, kSetup, "Eeprom", std::to_string(setup.eeprom));
    if (console)
        SetConsoleValues(lines, *console);
    if (!ReplaceFileAtomically(path_, ini::JoinLines(lines))) {
        throw SaveError("Unable to write to " + path_);
    }
}

ConsoleSetup SettingsFile::LoadConsole() const {
    ConsoleSetup console;
    const ini::FileText file = ini::ReadFileText(path_);
    if (file.status != ini::ReadStatus::Read)
        return console;
    const auto lines = ini::ParseLines(file.text);
    console.monitor = ini::FindValue(lines, kSetup, kMonitor).value_or("");
    console.terminalAfterWriting =
        ReadInteger(ini::FindValue(lines, kSetup, kAfterWriting).value_or("")) == 1;
    console.writeOnChange =
        ReadInteger(ini::FindValue(lines, kSetup, kWriteOnChange).value_or("")) == 1;
    return console;
}

PortMap SettingsFile::LoadPorts() const {
    PortMap ports;
    const ini::FileText file = ini::ReadFileText(path_);
    if (file.status != ini::ReadStatus::Read)
        return ports;
    const auto lines = ini::ParseLines(file.text);
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        // An empty value names no device: the name stays unmapped.
        const auto device = ini::FindValue(lines, kPorts, "COM" + std::to_string(n));
        if (device && !device->empty())
            ports.Set(n, *device);
    }
    return ports;
}

}  // namespace tervolt
