#!/usr/bin/env bash
# clang-tidy over the C++ sources of host/ and server/ in a build's compile commands. Prints
# only the findings; exit status 0 when there are none.
#   clang-tidy.sh BUILD [FILE_REGEX [RUN_CLANG_TIDY_ARGS...]]
# FILE_REGEX picks the translation units (default: every one under host/ or server/); the
# further arguments go to run-clang-tidy (clang-tidy-mingw.sh passes the Windows target).
set -uo pipefail
build=${1:-build}
root=$(pwd)
files=${2:-"^$root/(host|server)/"}
shift $(($# < 2 ? $# : 2))
[ -f "$build/compile_commands.json" ] || { echo "clang-tidy: no $build/compile_commands.json (configure the build first)"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$@" "$files" >"$log" 2>&1
status=$?
# A clean run prints only progress lines: keep what is left (grep finding nothing is fine).
grep -v -e '^[0-9]* warnings\? generated' -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter' \
  -e '^clang-tidy-14 ' -e '^Running clang-tidy' -e '^$' "$log" || true
exit "$status"
