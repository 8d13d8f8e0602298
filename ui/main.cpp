// SPDX-License-Identifier: GPL-2.0-or-later
// tervolt: writes an Intel HEX file into a PIC through its serial bootloader.

#include "ui/program.h"
#include "ui/tervolt_application.h"

int main(int argc, char** argv) {
    tervolt::ui::TervoltApplication app(argc, argv);
    return tervolt::ui::RunProgram(app);
}
