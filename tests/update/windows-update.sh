#!/usr/bin/env bash
# The Windows update path under Wine against the local stack: releases published with
# scripts/release are checked, downloaded, verified and installed by the Windows program's own
# update parts (core update service, WinHTTP, libgcrypt, the shell's open operation), driven by
# tamsell-update-driver.exe, since tamsell.exe itself stops at the missing WebView2 runtime.
#   1. without the test-only trust of the stack's CA, WinHTTP refuses the stack: no update;
#   2. 0.1.0 installed, 0.1.1 published: the installer runs with /UPDATE, replaces the files,
#      registers 0.1.1 and starts the program again;
#   3. a package signed by another key, and a package changed after signing: refused, nothing
#      installed, nothing started;
#   4. the driver's trust in the stack's CA ended with it: WinHTTP refuses the stack again.
#
#   TAMSELL_UPDATE_KEY=KEY tests/update/windows-update.sh
# inside scripts/stack exec, scripts/wine-env (a prefix of its own) and a display; KEY is
# `scripts/stack release-key`. Needs the mingw build's installer, its stage folder and the driver.
set -euo pipefail
cd "$(dirname "$0")/../.."
key=${TAMSELL_UPDATE_KEY:?the stack release key (scripts/stack release-key)}
if [ -z "${TAMSELL_STACK_DIR:-}" ] || [ -z "${TAMSELL_STACK_CA:-}" ]; then
  echo "run inside scripts/stack exec" >&2; exit 2
fi
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "run inside scripts/wine-env with a display" >&2; exit 2
fi
wine=${WINELOADER:-/usr/lib/wine/wine64}
driver=build-mingw/host/tamsell-update-driver.exe
setup=build-mingw/Tamsell-0.1.0-setup.exe
stage=build-mingw/installer-stage
for file in "$driver" "$setup" "$stage/tamsell.exe"; do
  [ -e "$file" ] || { echo "missing $file: build the mingw targets installer and tamsell_update_driver_win" >&2; exit 2; }
done

user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
install_dir="$user_dir/AppData/Local/Programs/Tamsell"
marker="$install_dir/licenses/Brotli.txt" # emptied before each update; an install fills it again
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ru.hollowbright.tamsell'
endpoint="$TAMSELL_STACK_ORIGIN/updates/latest.json"
releases="$TAMSELL_STACK_DIR/releases"
work=$(mktemp -d)

failures=0
check() { # description, command...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
installed_version() {
  "$wine" reg query "$uninstall_key" /v DisplayVersion </dev/null 2>/dev/null | awk '/DisplayVersion/ { print $NF }' | tr -d '\r'
}
is_version() { [ "$(installed_version)" = "$1" ]; }
running_copies() { pgrep -fc 'Programs.Tamsell.tamsell\.exe' || true; }
copies_at_least() { [ "$(running_copies)" -ge "$1" ]; }
stop_copies() { "$wine" taskkill /f /im tamsell.exe </dev/null >/dev/null 2>&1 || true; }
wait_until() { # seconds, command...: true once the command holds
  local limit=$1; shift
  for _ in $(seq $((limit * 4))); do "$@" && return 0; sleep 0.25; done
  return 1
}
stays_without_copies() { # seconds: no copy of the program appears in that time
  for _ in $(seq $(($1 * 4))); do copies_at_least 1 && return 1; sleep 0.25; done
  return 0
}
# The driver with a time bound; its output goes to $work/driver.out, its status is returned.
drive() {
  local status=0
  timeout --kill-after=5 90 "$wine" "$driver" --endpoint "$endpoint" --public-key "$key" "$@" \
    </dev/null >"$work/driver.out" 2>&1 || status=$?
  sed 's/^/  driver: /' "$work/driver.out"
  return $status
}
said() { grep -qF "$1" "$work/driver.out"; }
said_one_of() { grep -qE "$1" "$work/driver.out"; }
# An installer of VERSION built from the same stage as the real one.
installer_of() {
  makensis -V1 -NOCD "-DVERSION=$1" "-DSTAGE=$stage" "-DOUTFILE=$work/Tamsell-$1-setup.exe" \
    packaging/windows/installer.nsi >/dev/null
  echo "$work/Tamsell-$1-setup.exe"
}
cleanup() {
  stop_copies
  rm -f "$releases/latest.json"
  rm -rf "$work"
}
trap cleanup EXIT

# Leftovers of an earlier run in the same prefix.
stop_copies
rm -rf "$install_dir"
"$wine" reg delete "$uninstall_key" /f </dev/null >/dev/null 2>&1 || true
# A driver killed while it trusted the stack's CA leaves it in the Root store, stored under its
# SHA-1 thumbprint.
thumbprint=$(openssl x509 -in "$TAMSELL_STACK_CA" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
"$wine" reg delete "HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint" /f \
  </dev/null >/dev/null 2>&1 || true
"$wine" "$setup" /S </dev/null
check "0.1.0 installed" is_version 0.1.0
scripts/release "$(installer_of 0.1.1)" 0.1.1 --notes "проверка" --target windows-x86_64-nsis >/dev/null

echo "--- without trust in the stack's CA"
: >"$marker"
status=0; drive || status=$?
check "the check fails (status $status)" test "$status" -eq 1
# WinHTTP's codes of an untrusted certificate; Wine 8 reports the secure channel's 12157.
check "on the server's certificate" said_one_of "^check failed: request to .* \\((12045|12157|12175)\\)"
check "nothing installed" test ! -s "$marker"

echo "--- 0.1.1 signed by the stack's key"
status=0; drive --trust-ca "$TAMSELL_STACK_CA" || status=$?
check "the installer was started (status $status)" test "$status" -eq 0
check "0.1.1 was offered" said "check: 0.1.1 offered"
check "the package verified" said "download: verified"
check "0.1.1 registered" wait_until 60 is_version 0.1.1
check "files replaced" test -s "$marker"
# A plain silent install starts nothing; only an /UPDATE run starts the program again.
check "the program started again, as after an update run" wait_until 30 copies_at_least 1
stop_copies

minisign -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null
refused_case() { # description, version, how to publish it
  local what=$1 version=$2; shift 2
  echo "--- refused: $what"
  "$@" "$version"
  : >"$marker"
  status=0; drive --trust-ca "$TAMSELL_STACK_CA" || status=$?
  check "$what: offered" said "check: $version offered"
  check "$what: the download is refused (status $status)" said "download failed: the update package was refused"
  check "$what: nothing started" stays_without_copies 5
  check "$what: nothing installed" test ! -s "$marker"
  check "$what: 0.1.1 still registered" is_version 0.1.1
}
signed_by_other_key() {
  TAMSELL_RELEASE_KEY="$work/other.key" scripts/release "$(installer_of "$1")" "$1" >/dev/null
}
changed_after_signing() {
  scripts/release "$(installer_of "$1")" "$1" >/dev/null
  printf 'x' >>"$releases/packages/tamsell-$1-windows-x86_64.exe"
}
refused_case "signed by another key" 0.1.2 signed_by_other_key
refused_case "changed after signing" 0.1.3 changed_after_signing

echo "--- the stack's CA was trusted only while the driver ran"
status=0; drive || status=$?
check "the check fails again (status $status)" said_one_of "^check failed: request to .* \\((12045|12157|12175)\\)"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "windows update ok"
