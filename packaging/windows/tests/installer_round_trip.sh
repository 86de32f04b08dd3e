#!/usr/bin/env bash
# The installer's round trip under Wine, in the prepared prefix of scripts/wine-env and with a
# display (the installed program shows its missing-runtime message and stays until it is
# answered, which is what keeps a copy "running" here):
#   1. silent install: files, Start-menu shortcut, uninstaller registered for the user;
#   2. an update (/UPDATE) while the program runs: it waits, then replaces the files and
#      starts the program again; the saved sign-in and web storage are left alone;
#   3. silent uninstall: everything of the program goes, the user's data stays.
#
#   packaging/windows/tests/installer_round_trip.sh SETUP.EXE     (inside scripts/wine-env)
set -euo pipefail
setup=$1
[ -f "$setup" ] || { echo "no installer at $setup" >&2; exit 2; }
[[ -n ${WINEPREFIX:-} && -n ${DISPLAY:-} ]] || { echo "run inside scripts/wine-env with a display" >&2; exit 2; }
wine=${WINELOADER:-/usr/lib/wine/wine64}

user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
install_dir="$user_dir/AppData/Local/Programs/Tamsell"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tamsell.lnk"
session="$user_dir/AppData/Roaming/ru.hollowbright.tamsell/session.dpapi"
web_storage="$user_dir/AppData/Local/ru.hollowbright.tamsell/EBWebView/marker"
start_log="$(dirname "$session")/tamsell.log"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ru.hollowbright.tamsell'

failures=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
registered() { "$wine" reg query "$key" /v "$1" </dev/null 2>/dev/null | grep -qF "$2"; }
# Wine's own tasklist lists nothing; its processes are Linux processes named after the program.
running_copies() { pgrep -fc 'Programs.Tamsell.tamsell\.exe' || true; }
copies_at_least() { [ "$(running_copies)" -ge "$1" ]; }
stop_copies() { "$wine" taskkill /f /im tamsell.exe </dev/null >/dev/null 2>&1 || true; }
wait_until() { # seconds, command...: true once the command holds
  local limit=$1; shift
  for _ in $(seq $((limit * 4))); do "$@" && return 0; sleep 0.25; done
  return 1
}
gone() { [ ! -e "$1" ]; }
trap stop_copies EXIT

# Leftovers of an earlier run in the same prefix.
stop_copies
rm -rf "$install_dir" "$shortcut" "$(dirname "$session")" "$(dirname "$(dirname "$web_storage")")"
"$wine" reg delete "$key" /f </dev/null >/dev/null 2>&1 || true

echo "--- silent install"
"$wine" "$setup" /S </dev/null
for file in tamsell.exe tamsell-audio-loopback.exe WebView2Loader.dll uninstall.exe licenses/WebView2Loader.txt \
  licenses/WebView2-SDK.txt licenses/Brotli.txt; do
  check "installed $file" test -s "$install_dir/$file"
done
check "Start-menu shortcut" test -s "$shortcut"
check "uninstaller registered for the user" registered UninstallString 'uninstall.exe'
check "quiet uninstall registered" registered QuietUninstallString 'uninstall.exe" /S'
check "version registered" registered DisplayVersion '0.1.0'
check "nothing started by a plain install" test "$(running_copies)" -eq 0

echo "--- update while the program runs"
mkdir -p "$(dirname "$session")" "$(dirname "$web_storage")"
echo "saved sign-in" > "$session"
echo "device choices" > "$web_storage"
: > "$install_dir/licenses/Brotli.txt" # an old file the update must replace
"$wine" "$install_dir/tamsell.exe" </dev/null >/dev/null 2>&1 &
check "the program runs" wait_until 30 copies_at_least 1
# The process shows up long before it holds the running marker on a busy machine; the marker is
# taken before the start-up reaches the runtime check, whose failure the log records.
check "the program holds its marker" wait_until 60 grep -q "no WebView2 runtime" "$start_log"
"$wine" "$setup" /UPDATE </dev/null &
updater=$!
sleep 3
check "the update waits while the program runs" kill -0 "$updater"
check "nothing replaced while waiting" test ! -s "$install_dir/licenses/Brotli.txt"
stop_copies
check "the update ends once the program has ended" wait_until 30 bash -c "! kill -0 $updater 2>/dev/null"
check "files replaced" test -s "$install_dir/licenses/Brotli.txt"
check "the program started again" wait_until 30 copies_at_least 1
stop_copies
check "saved sign-in kept by the update" grep -q "saved sign-in" "$session"
check "web storage kept by the update" grep -q "device choices" "$web_storage"

echo "--- silent uninstall"
"$wine" "$install_dir/uninstall.exe" /S </dev/null
# The uninstaller copies itself away and runs from there; wait for its work.
check "program folder removed" wait_until 30 gone "$install_dir"
check "shortcut removed" wait_until 10 gone "$shortcut"
check "registration removed" bash -c "! '$wine' reg query '$key' </dev/null >/dev/null 2>&1"
check "saved sign-in survives the uninstall" grep -q "saved sign-in" "$session"
check "web storage survives the uninstall" grep -q "device choices" "$web_storage"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "installer round trip ok"
