# SPDX-License-Identifier: GPL-2.0-or-later
# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread
# model, which std::thread and the timed waits of the command line need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TERVOLT_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TERVOLT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TERVOLT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TERVOLT_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TERVOLT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their runtime with them, so a bare tervolt-cli.exe runs
# on a machine that has no mingw DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# No CMAKE_CROSSCOMPILING_EMULATOR: nothing here may start Wine on its own,
# least of all in the user's default prefix. The test scripts run the
# programs in a throwaway prefix they prepare themselves.
