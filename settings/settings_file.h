// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The operator's choices kept between runs in "tervolt.ini" in the directory
// the program was started in: loaded and checked when the window is created,
// written back when it closes.
//
// Error model: loading never fails (anything unreadable falls back to the
// defaults); a save the system refuses throws SaveError("Unable to write to
// <full path>") and leaves the old file untouched.

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/choices.h"
#include "settings/port_map.h"
#include "settings/setup.h"

namespace tervolt {

class SaveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What loading means for the window: the name part of the file shown, the
// list items chosen (indexes into kPortChoices and kSpeedChoices), the EEPROM box, and whether
// Write may start.
struct SetupView {
    std::string fileName;       // name part of Setup.File
    int portIndex = 0;          // 0..5 in "COM1".."COM6"
    int speedIndex = 3;         // 0..5 in "2400".."56000"
    bool eepromTicked = false;  // Setup.Eeprom == 1
    bool fileValid = false;     // a regular file exists at Setup.File
};

// The current directory with the system's separator appended: "/" unless it
// is "/" itself; on Windows "\" when longer than 3 characters (program_dir.h).
std::string ProgramDirFromCwd();

// Name part of a path: what follows its last "/".
std::string NamePart(const std::string& path);
// Directory part: what comes before its last "/" ("/" for a file in the root).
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
    // does not match), and says what the window should show.
    SetupView Load(TSetup& setup);

    // Writes File, Port, Speed and Eeprom into section "Setup", leaving every
    // other line of the file as it was. Throws SaveError when refused.
    void Save(const TSetup& setup);

    // The "Ports" section: COM1..COM6 -> device paths; a missing key or an
    // empty value maps nothing. Read only; the program never writes this
    // section.
    PortMap LoadPorts() const;

private:
    std::string programDir_;
    std::string path_;
};

}  // namespace tervolt
