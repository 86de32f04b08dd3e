#!/usr/bin/env bash
# The real program end to end: two build/host/tamsell programs on the local stack, each on its
# own X display with its own home, driven as two friends use them (tests/e2e/program/); the
# owner's computer plays through a PulseAudio server of the test's own, whose sound a shared
# screen carries through the real system-sound helper. Every process a test started is listed
# in a file and killed at the end, even after a cut-short run.
set -euo pipefail
build=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
for program in "$build/host/tamsell" "$build/host/tamsell-test-loopback" "$build/host/tamsell-audio-loopback"; do
  [ -x "$program" ] || { echo "90-program-e2e: $program is missing"; exit 1; }
done
for tool in pulseaudio pactl pacat parec; do
  command -v "$tool" >/dev/null || { echo "90-program-e2e: $tool is missing (pulseaudio, pulseaudio-utils)"; exit 1; }
done
TAMSELL_BUILD=$build
# shellcheck source=tests/e2e/harness/stack-suite.sh
source "$TAMSELL_REPO/tests/e2e/harness/stack-suite.sh"

TMPDIR=$(mktemp -d /tmp/tamsell-program-suite.XXXXXX)
export TMPDIR
export TAMSELL_SHELL_PID_FILE="$TMPDIR/pids"
: >"$TAMSELL_SHELL_PID_FILE"
kill_listed() {
  # Negative numbers are process groups (a program with Chromium's helpers). Only a process
  # that still carries this run's mark is ours; a number may have been reused.
  while read -r id; do
    [ -n "$id" ] || continue
    if { tr '\0' '\n' <"/proc/${id#-}/environ"; } 2>/dev/null | grep -qxF "TAMSELL_SHELL_PID_FILE=$TAMSELL_SHELL_PID_FILE"; then
      kill -KILL -- "$id" 2>/dev/null || true
    fi
  done <"$TAMSELL_SHELL_PID_FILE"
}
trap 'status=$?; kill_listed; (exit $status); suite_cleanup' EXIT
remove_at_exit "$TMPDIR"

stack_up program-e2e
timeout --kill-after=10 "${TAMSELL_PROGRAM_TIME_LIMIT:-540}" \
  scripts/stack exec node --test --test-concurrency=1 --test-timeout=240000 tests/e2e/program/
