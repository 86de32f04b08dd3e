#!/usr/bin/env bash
# The Windows code of the host (core, Win32 platform, resources) cross-built with mingw-w64
# and its tests run for real under Wine, in a private prefix that reports Windows 11
# (scripts/wine-env). Warnings are errors here as in every CI build.
set -euo pipefail
cd "$TAMSELL_REPO"

cmake --preset mingw -DTAMSELL_WERROR=ON >/dev/null
# Inside wine-env too: any test list read from the executables at build time runs under Wine.
scripts/wine-env -- cmake --build --preset mingw --parallel "$(nproc)"
scripts/wine-env -- ctest --preset mingw --parallel "$(nproc)" --no-tests=error --timeout 120
