#!/usr/bin/env bash
# The update service end to end: releases published on the local stack with scripts/release,
# checked, downloaded, verified and installed by the real program (built with the stack's
# release key) through its page bridge; a foreign key and a stalled endpoint; a release that
# becomes ready during a call, installed once the user has left it. Then the Windows path on the
# same stack: the Windows program's update parts under Wine (tests/update/windows-update.sh).
# A stack the suite started goes down at the end.
set -euo pipefail
cd "$TAMSELL_REPO"
build=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
export TAMSELL_BUILD="$build"
[ -x "$build/host/tamsell" ] || { echo "45-update: $build/host/tamsell is missing"; exit 1; }

# scripts/build gives the program the stack's key; a build configured otherwise gets it here.
key=$(scripts/stack release-key)
if ! grep -qxF "TAMSELL_UPDATE_PUBLIC_KEY:STRING=$key" "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" "-DTAMSELL_UPDATE_PUBLIC_KEY=$key" >/dev/null
  cmake --build "$build" --target tamsell
fi

source tests/shell/leftovers.sh
started_stack=no
scripts/stack status >/dev/null 2>&1 || started_stack=yes
# shellcheck disable=SC2317 # called by the EXIT trap, which the checker does not follow
cleanup() {
  local status=$?
  shell_suite_cleanup
  if [ "$started_stack" = yes ]; then scripts/stack down >/dev/null 2>&1 || true; fi
  exit "$status"
}
trap cleanup EXIT

timeout 300 scripts/stack up >/dev/null
# One file after the other: both publish releases on the one stack and one cuts the origin
# off for a while (Node 20 runs the files of one --test call side by side).
status=0
# shellcheck disable=SC2016 # the loop is the inner bash's: its variables expand there
timeout --kill-after=10 600 scripts/stack exec env TMPDIR="$TMPDIR" TAMSELL_SHELL_PID_FILE="$TAMSELL_SHELL_PID_FILE" \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  bash -c 'status=0; for file in tests/update/*.test.mjs; do
    node --test --test-timeout=120000 "$file" || status=1; done; exit $status' || status=1

# The Windows path, in a Wine prefix of its own: the installer it installs and updates, and
# the stack's CA it trusts while the driver runs, stay out of the prefix of the other suites.
[ -f build-mingw/CMakeCache.txt ] || cmake --preset mingw -DTAMSELL_WERROR=ON >/dev/null
scripts/wine-env -- cmake --build --preset mingw --parallel "$(nproc)" --target installer tamsell_update_driver_win
TAMSELL_UPDATE_KEY="$key" timeout --kill-after=10 300 scripts/stack exec \
  xvfb-run -a -s "-screen 0 1280x800x24" \
  scripts/wine-env --prefix build-mingw/wineprefix-update -- tests/update/windows-update.sh || status=1
exit $status
