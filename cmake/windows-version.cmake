# SPDX-License-Identifier: GPL-2.0-or-later
# The project's version as Windows' version resources and manifests want it:
# four numbers, so "1.07" is 1, 7, 0, 0.
math(EXPR tervolt_minor "${PROJECT_VERSION_MINOR}")
set(TERVOLT_FILE_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${tervolt_minor},0,0")
set(TERVOLT_FILE_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${tervolt_minor}.0.0")
