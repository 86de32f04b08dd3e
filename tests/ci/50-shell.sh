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
export TMPDIR=$(mktemp -d /tmp/tamsell-shell-suite.XXXXXX)
export TAMSELL_SHELL_PID_FILE="$TMPDIR/pids"
: >"$TAMSELL_SHELL_PID_FILE"
cleanup() {
  # Negative numbers are process groups (the program with Chromium's helpers). Only a
  # process that still carries this run's mark is ours; a number may have been reused.
  while read -r id; do
    [ -n "$id" ] || continue
    if tr '\0' '\n' <"/proc/${id#-}/environ" 2>/dev/null | grep -qxF "TAMSELL_SHELL_PID_FILE=$TAMSELL_SHELL_PID_FILE"; then
      kill -KILL -- "$id" 2>/dev/null || true
    fi
  done <"$TAMSELL_SHELL_PID_FILE"
  rm -rf "$TMPDIR"
}
trap cleanup EXIT

# One display for the suite; each test starts its own session bus (tests/shell/fixture.mjs).
timeout --kill-after=10 "${TAMSELL_SHELL_TIME_LIMIT:-600}" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  node --test --test-concurrency=1 --test-timeout=120000 tests/shell/
