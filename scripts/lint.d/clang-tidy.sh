#!/usr/bin/env bash
# clang-tidy over every C++ source of host/ and server/ in the build's compile commands
# (the Windows sources are checked by the mingw build's warnings instead). Prints only the
# findings; exit status 0 when there are none.
set -uo pipefail
build=${1:-build}
[ -f "$build/compile_commands.json" ] || { echo "clang-tidy: no $build/compile_commands.json (configure the build first)"; exit 1; }
root=$(pwd)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "^$root/(host|server)/" >"$log" 2>&1
status=$?
# A clean run prints only progress lines: keep what is left (grep finding nothing is fine).
grep -v -e '^[0-9]* warnings\? generated' -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' \
  -e '^clang-tidy-14 ' -e '^Running clang-tidy' -e '^$' "$log" || true
exit "$status"
