#!/usr/bin/env bash
# The Linux program itself (build/host/tamsell) under Xvfb, driven over Chromium's DevTools
# protocol, X11 and the session bus: served page and content policy, the page <-> host
# bridge, window, tray and exit handshake. The time limit bounds the whole suite; every
# process a test started is listed in a file and killed at the end, even after a cut-short run.
set -euo pipefail
cd "$TAMSELL_REPO"
build=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
for program in "$build/host/tamsell" "$build/host/tamsell-test-loopback"; do
  [ -x "$program" ] || { echo "50-shell: $program is missing"; exit 1; }
done

export TAMSELL_BUILD="$build"
source tests/shell/leftovers.sh
trap shell_suite_cleanup EXIT

# One display for the suite; each test starts its own session bus (tests/shell/fixture.mjs).
timeout --kill-after=10 "${TAMSELL_SHELL_TIME_LIMIT:-600}" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  node --test --test-concurrency=1 --test-timeout=120000 tests/shell/
