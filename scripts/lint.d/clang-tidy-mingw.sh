#!/usr/bin/env bash
# clang-tidy over the Windows-only C++ sources (Win32 platform, WebView2 shell, Windows tools
# and their tests), which the Linux build never compiles, with the Linux run's checks.
#   clang-tidy-mingw.sh [MINGW_BUILD]   (default build-mingw, the mingw preset's folder)
# The compile commands come from the mingw build; a missing build is configured, not built:
# the only generated header the sources need, WebView2.h, is made by its own command alone.
set -uo pipefail
build=${1:-build-mingw}
root=$(pwd)
if [ ! -f "$build/compile_commands.json" ]; then
  echo "clang-tidy (mingw): configuring $build"
  cmake --preset mingw -B "$build" >/dev/null || exit 1
fi
webview2_header=host/shell/webview2/sdk/WebView2.h
if [ ! -f "$build/$webview2_header" ]; then
  # Only the final command (widl): building the file through ninja would first build every
  # library its target depends on.
  widl=$(ninja -C "$build" -t commands "$webview2_header" | tail -n 1)
  (cd "$build" && bash -c "$widl") || { echo "clang-tidy (mingw): could not make $webview2_header"; exit 1; }
fi

# clang understands the mingw target but not where Debian keeps the mingw libstdc++ headers:
# hand it the C++ include folders the cross compiler of the compile commands searches.
compiler=$(python3 -c 'import json, shlex, sys
entry = json.load(open(sys.argv[1]))[0]
print(entry["arguments"][0] if "arguments" in entry else shlex.split(entry["command"])[0])' \
  "$build/compile_commands.json") || exit 1
mapfile -t cxx_includes < <("$compiler" -v -E -x c++ /dev/null 2>&1 >/dev/null |
  sed -n '/#include <...> search starts here/,/End of search list/p' | awk '$1 ~ /\/c\+\+/ { print $1 }')
[ ${#cxx_includes[@]} -gt 0 ] || { echo "clang-tidy (mingw): no C++ include folders from $compiler"; exit 1; }
args=(-extra-arg-before=--target=x86_64-w64-mingw32)
for dir in "${cxx_includes[@]}"; do args+=("-extra-arg=-isystem$dir"); done

windows_only="^$root/host/(platform/win32|shell/webview2|tools/[^/]*_win)/"
exec "$(dirname "$0")/clang-tidy.sh" "$build" "$windows_only" "${args[@]}"
