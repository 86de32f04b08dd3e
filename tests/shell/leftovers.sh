# shellcheck shell=bash
# Sourced by the suites that start the program (50-shell, 45-update) after `set -euo pipefail`:
# a private TMPDIR and the file in which tests/shell/fixture.mjs lists every process it
# starts; shell_suite_cleanup kills what is still running of them and removes the folder.
TMPDIR=$(mktemp -d /tmp/tamsell-shell-suite.XXXXXX)
export TMPDIR
export TAMSELL_SHELL_PID_FILE="$TMPDIR/pids"
: >"$TAMSELL_SHELL_PID_FILE"

shell_suite_cleanup() {
  # Negative numbers are process groups (the program with Chromium's helpers). Only a
  # process that still carries this run's mark is ours; a number may have been reused.
  while read -r id; do
    [ -n "$id" ] || continue
    if { tr '\0' '\n' <"/proc/${id#-}/environ"; } 2>/dev/null | grep -qxF "TAMSELL_SHELL_PID_FILE=$TAMSELL_SHELL_PID_FILE"; then
      kill -KILL -- "$id" 2>/dev/null || true
    fi
  done <"$TAMSELL_SHELL_PID_FILE"
  rm -rf "$TMPDIR"
}
