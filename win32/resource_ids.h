// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// Shared by the resource script and the program.

#define TERVOLT_ICON 1
