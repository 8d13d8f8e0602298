// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt-cli: a download from the command line, for Makefiles and CI.

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/exit_status.h"
#include "cli/program.h"
#include "cli/system/std_streams.h"
#include "cli/system/system.h"

namespace tervolt::cli {
namespace {

// Output that could not be written is a failure of the program, told on
// stderr; a run that already failed or was cancelled keeps its own status.
// A reader that went away (`| head`) took what it wanted: nothing was lost
// that anyone still reads, so that is neither told nor a failure.
int WithOutputChecked(int status, std::ostream& out, const FdOutputBuffer& buffer) {
    out.flush();
    if (buffer.Error() == 0 || buffer.Error() == EPIPE)
        return status;
    std::cerr << "tervolt-cli: write error: " << std::strerror(buffer.Error()) << "\n";
    return status == kExitOk ? kExitFailed : status;
}

}  // namespace

int ProgramMain(const std::vector<std::string>& args) {
    // Before anything can open a descriptor that would become 0, 1 or 2.
    ReopenClosedStandardDescriptors();
    const bool outIsTerminal = PrepareStandardOutput();
    FdOutputBuffer buffer(kStdoutFd);
    std::ostream out(&buffer);
    int status = kExitFailed;
    try {
        status = RunCli(args, out, std::cerr, outIsTerminal, TerminalColumns(kStdoutFd));
    } catch (const std::exception& e) {
        std::cerr << "tervolt-cli: " << e.what() << "\n";
    }
    return WithOutputChecked(status, out, buffer);
}

}  // namespace tervolt::cli
