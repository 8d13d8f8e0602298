# SPDX-License-Identifier: GPL-2.0-or-later
# CLI11 for a cross build: the library is headers only, so the build
# machine's copy (Debian's libcli11-dev) serves any target. Its own package
# file would put the whole of /usr/include on the include path, where the
# cross compiler would find the build machine's C library headers too; only
# the CLI folder is offered instead, through a link in the build tree.
find_path(TERVOLT_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          NO_DEFAULT_PATH)
if(NOT TERVOLT_CLI11_INCLUDE_DIR)
    message(FATAL_ERROR "CLI11's headers not found (Debian package libcli11-dev)")
endif()
set(tervolt_cli11_stage ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${tervolt_cli11_stage})
file(CREATE_LINK ${TERVOLT_CLI11_INCLUDE_DIR}/CLI ${tervolt_cli11_stage}/CLI SYMBOLIC)
if(NOT TARGET CLI11::CLI11)
    add_library(CLI11::CLI11 INTERFACE IMPORTED)
    set_target_properties(CLI11::CLI11 PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${tervolt_cli11_stage}
        INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${tervolt_cli11_stage})
endif()
