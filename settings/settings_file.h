// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operator's choices kept between runs in "tervolt.ini" in the directory
// the program was started in: loaded and checked when the window is created,
// written back when it closes.
//
// Error model: loading never fails (anything unreadable falls back to the
// defaults, and says why); a save the system refuses throws
// SaveError("Unable to write to <full path>") and leaves the old file
// untouched. A file that is there but could not be read at load is never
// saved over: the defaults in use would replace the choices it holds.

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "settings/choices.h"
#include "settings/port_map.h"
#include "settings/setup.h"

namespace tervolt {

class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a settings file that is there gave no settings.
enum class LoadProblem {
    None,        // read, or no file at all
    Unreadable,  // not a file, or one this process may not read
    TooLarge,    // longer than any settings file (ini_file.h)
};

// The problem as the end of a sentence that starts with the file's path:
// "cannot be read", "is larger than 1 MB". Empty for None.
std::string LoadProblemText(LoadProblem problem);

// A value the file holds that loading did not take as it stands: the key
// ("Port", "Speed", "Eeprom", "Part", "Reset" or "ResetAfter"), the text
// found and the text used instead (empty for a part this program does not
// know: none is used).
// A key the file lacks is no replacement: its default is simply used.
struct Replacement {
    std::string key;
    std::string found;
    std::string used;
    friend bool operator==(const Replacement&, const Replacement&) = default;
};

// What loading means for the window: the name part of the file shown, the
// list items chosen (indexes into kPortChoices and kSpeedChoices), the EEPROM box, and whether
// Write may start.
struct SetupView {
    std::string fileName;       // name part of Setup.file
    int portIndex = 0;          // 0..5 in "COM1".."COM6"
    int speedIndex = 3;         // 0..5 in "2400".."56000"
    bool eepromTicked = false;  // Setup.eeprom == 1
    bool fileValid = false;     // a regular file exists at Setup.file
    LoadProblem problem = LoadProblem::None;  // why the defaults came in
    // In key order: Port, Speed, Eeprom, Part, Reset, ResetAfter.
    std::vector<Replacement> replaced = {};
};

// The current directory with the system's separator appended: "/" unless it
// is "/" itself; on Windows "\" when longer than 3 characters (program_dir.h).
std::string ProgramDirFromCwd();

// Name part of a path: what follows its last separator ("/"; on Windows
// "\", "/" or a drive's ":").
std::string NamePart(const std::string& path);
// Directory part: what comes before that separator, a root kept whole ("/";
// on Windows "\", "C:\", "C:" or "\\server\share\") (path_parts.h).
std::string DirectoryPart(const std::string& path);

class SettingsFile {
public:
    // The file is `programDir` + "tervolt.ini", fixed from here on.
    explicit SettingsFile(std::string programDir);
    ~SettingsFile();

    const std::string& ProgramDir() const { return programDir_; }
    const std::string& Path() const { return path_; }

    // Fills `setup` from the file (or the defaults when there is none),
    // checks Port and Speed against the six choices each (replacing what
    // does not match) and Part against the part table (dropping a name it
    // does not know), and says what the window should show and what it
    // replaced. A reset sequence that does not read is replaced by the
    // default. The window replaces silently; a command line can tell.
    SetupView Load(Setup& setup);

    // Writes File, Port, Speed and Eeprom into section "Setup", leaving every
    // other line of the file (Part= and the reset keys too, which only the
    // file sets) as it was; with `console`, its keys too, each only when
    // the file has it already or it is not its default. Throws SaveError when refused, and
    // when the file is there but cannot be read now. Writes nothing, and
    // does not throw, after a Load that had a problem: the close goes on and
    // the file stays as it is.
    void Save(const Setup& setup, const ConsoleSetup* console = nullptr);

    // "Monitor", "TerminalAfterWriting" and "WriteOnChange" of section
    // "Setup" (the last two under the integer reading, on when 1); the
    // defaults when the file has no such key or cannot be read.
    ConsoleSetup LoadConsole() const;

    // The "Ports" section: COM1..COM6 -> device paths; a missing key or an
    // empty value maps nothing. Read only; the program never writes this
    // section.
    PortMap LoadPorts() const;

private:
    std::string programDir_;
    std::string path_;
    bool keepFile_ = false;  // Load could not read the file that is there
};

}  // namespace tervolt
