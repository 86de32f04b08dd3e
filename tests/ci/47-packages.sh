#!/usr/bin/env bash
# Debian packages: builds tamsell and tamsell-server with CPack in a build folder of their own
# (the program with TAMSELL_SYSTEM_PACKAGE=ON: no in-program updates), checks their files and
# modes (dpkg-deb), lintian (no errors), their dependencies on this Debian (apt-get -s), and
# runs the service's maintainer scripts in a throwaway root (tests/packages/): user made,
# state and secrets with the right owners and modes, unit installed, a second configure keeps
# the secrets, a purge removes them. Never installs into this machine. Needs root.
set -euo pipefail
cd "$TAMSELL_REPO"
build=${TAMSELL_BUILD:-$TAMSELL_REPO/build}/deb
source tests/packages/throwaway-root.sh
fail() { echo "47-packages: $*" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSELL_BUILD_HOST=ON -DTAMSELL_SYSTEM_PACKAGE=ON >/dev/null
cmake --build "$build" --target tamsell-server tamsell tamsell-audio-loopback --parallel 2 >/dev/null
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tamsell-server_*_amd64.deb)
program=$(ls "$build"/tamsell_*_amd64.deb)

# The program: no in-program updates in a packaged build.
grep -q 'kUpdateTarget\[\] = "linux-x86_64-system-package"' "$build/generated/tamsell/build_settings.h" ||
  fail "the packaged program was built with in-program updates"
plisting=$(dpkg-deb -c "$program" | awk '{ print $1, $2, $6, $8 }')
while read -r mode owner path; do
  grep -q -- "^$mode $owner $path\( \|$\)" <<<"$plisting" || fail "tamsell: $path: want $mode $owner; the package has: $plisting"
done <<'TABLE'
-rwxr-xr-x root/root ./usr/lib/tamsell/tamsell
-rwxr-xr-x root/root ./usr/lib/tamsell/tamsell-audio-loopback
lrwxrwxrwx root/root ./usr/bin/tamsell
-rw-r--r-- root/root ./usr/share/applications/tamsell.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/tamsell.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/tamsell.png
-rw-r--r-- root/root ./usr/share/doc/tamsell/copyright
TABLE
grep -q '^lrwxrwxrwx root/root ./usr/bin/tamsell ../lib/tamsell/tamsell$' <<<"$plisting" ||
  fail "/usr/bin/tamsell does not lead to the program beside its helper"
depends=$(dpkg-deb -f "$program" Depends)
grep -q 'libqt6webenginecore6' <<<"$depends" || fail "tamsell does not depend on Qt WebEngine: $depends"

# Files and modes as packaged (dpkg-deb -c: mode owner size date time path).
listing=$(dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }')
while read -r mode owner path; do
  grep -qxF -- "$mode $owner $path" <<<"$listing" || fail "$path: want $mode $owner; the package has: $(grep -F " $path" <<<"$listing")"
done <<'TABLE'
-rwxr-xr-x root/root ./usr/bin/tamsell-server
-rw-r--r-- root/root ./usr/lib/systemd/system/tamsell-server.service
-rw-r--r-- root/root ./etc/tamsell/service.conf
-rw-r--r-- root/root ./usr/share/doc/tamsell-server/copyright
-rw-r--r-- root/root ./usr/share/doc/tamsell-server/changelog.gz
TABLE
# No secret travels in the package: they are made at install.
! grep -E 'jwt\.pem|turn-secret$' <<<"$listing" || fail "the package carries a secret"
dpkg-deb -f "$deb" Conffiles >/dev/null
[ "$(dpkg-deb -I "$deb" conffiles)" = /etc/tamsell/service.conf ] || fail "service.conf is not a conffile"

lint=$(lintian --allow-root "$deb" "$program" 2>&1 || true)
echo "$lint"
! grep -q '^E:' <<<"$lint" || fail "lintian errors"

# Both packages' dependencies resolve on this Debian (simulated: nothing is installed).
sim=$(apt-get -s install "$deb" "$program" 2>&1) || fail "apt-get -s install: $sim"
{ grep -q '^Inst tamsell-server' <<<"$sim" && grep -q '^Inst tamsell ' <<<"$sim"; } ||
  fail "apt-get -s install would not install both: $sim"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
make_root "$deb" "$root"
[ -s "$root/usr.pkg/lib/systemd/system/tamsell-server.service" ] || fail "no unit"
grep -q '^User=tamsell$' "$root/usr.pkg/lib/systemd/system/tamsell-server.service" || fail "the unit runs as another user"
cp "$root/control/postinst" "$root/control/postrm" "$root/tmp/"
in_root "$root" /tmp/postinst configure || fail "postinst configure failed"

entry=$(grep '^tamsell:' "$root/etc/passwd") || fail "no user tamsell"
IFS=: read -r _ _ uid _ _ home shell <<<"$entry"
{ [ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] && [ "$home" = /var/lib/tamsell ]; } ||
  fail "tamsell is no system user without a shell: $entry"
grep -q '^tamsell:' /etc/passwd && fail "the machine's own user database was changed"
while read -r path want; do
  got=$(owner_mode "$root" "$path")
  [ "$got" = "$want" ] || fail "$path: $got, want $want"
done <<'TABLE'
/etc/tamsell root:tamsell 750
/etc/tamsell/service.conf root:tamsell 640
/etc/tamsell/jwt.pem root:tamsell 640
/etc/tamsell/turn-secret root:tamsell 640
/var/lib/tamsell root:root 755
/var/lib/tamsell/releases root:root 755
/var/lib/tamsell/service tamsell:tamsell 700
TABLE
openssl ec -in "$root/etc/tamsell/jwt.pem" -noout 2>/dev/null || fail "jwt.pem is no EC key"
[ "$(base64 -d "$root/etc/tamsell/turn-secret" | wc -c)" -eq 32 ] || fail "turn-secret is not 32 random bytes"

# An upgrade configures again: the secrets stay (a new token key would sign everyone out).
before=$(cat "$root/etc/tamsell/jwt.pem" "$root/etc/tamsell/turn-secret" | sha256sum)
in_root "$root" /tmp/postinst configure 0.0.9 || fail "second postinst configure failed"
[ "$(cat "$root/etc/tamsell/jwt.pem" "$root/etc/tamsell/turn-secret" | sha256sum)" = "$before" ] ||
  fail "a second configure replaced the secrets"

in_root "$root" /tmp/postrm purge || fail "postrm purge failed"
for gone in /etc/tamsell/jwt.pem /etc/tamsell/turn-secret /var/lib/tamsell/service; do
  [ ! -e "$root$gone" ] || fail "$gone is left after a purge"
done
echo "47-packages: ok"
