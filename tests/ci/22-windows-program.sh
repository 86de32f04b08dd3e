#!/usr/bin/env bash
# The Windows program as a user gets it, under Wine with a display: tamsell.exe on a system
# without the WebView2 runtime (the message, then a failure status), and the installer's round
# trip (install, update while the program runs, uninstall). Builds on the mingw build of
# 20-mingw-wine.sh; what only real Windows can show is listed in WINDOWS.md.
set -euo pipefail
cd "$TAMSELL_REPO"

[ -f build-mingw/CMakeCache.txt ] || cmake --preset mingw -DTAMSELL_WERROR=ON >/dev/null
scripts/wine-env -- cmake --build --preset mingw --parallel "$(nproc)" --target installer tamsell_windows_program_tests tamsell_windows_shell_tests
xvfb-run -a -s "-screen 0 1280x800x24" scripts/wine-env -- bash -c '
  ctest --preset mingw -L display --no-tests=error --timeout 180 &&
  packaging/windows/tests/installer_round_trip.sh build-mingw/Tamsell-0.1.0-setup.exe'
