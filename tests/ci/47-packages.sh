#!/usr/bin/env bash
# Debian packages: builds tamsell and tamsell-server with CPack in a build folder of their own
# (the program with TAMSELL_SYSTEM_PACKAGE=ON: no in-program updates), checks their files and
# modes (dpkg-deb), lintian (no errors), their dependencies on this Debian (apt-get -s); starts
# the packaged program to see its update check leave updates to the package manager; runs the
# service's maintainer scripts in a throwaway root (tests/packages/): user made, state and
# secrets with the right owners and modes, unit installed, a second configure keeps the
# secrets, a purge removes them; scripts/release publishes both into the signed apt
# repository, which apt in the throwaway root reads back (tests/packages/apt-readback.sh).
# Never installs into this machine. Needs root.
set -euo pipefail
cd "$TAMSELL_REPO"
build=${TAMSELL_BUILD:-$TAMSELL_REPO/build}/deb
source tests/packages/throwaway-root.sh
source tests/packages/apt-readback.sh
source tests/shell/leftovers.sh
trap shell_suite_cleanup EXIT
fail() { echo "47-packages: $*" >&2; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSELL_BUILD_HOST=ON -DTAMSELL_SYSTEM_PACKAGE=ON >/dev/null
cmake --build "$build" --target tamsell-server tamsell tamsell-audio-loopback --parallel 2 >/dev/null
(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tamsell-server_*_amd64.deb)
program=$(ls "$build"/tamsell_*_amd64.deb)

# The program: no in-program updates in a packaged build.
settings=$build/generated/tamsell/build_settings.h
if ! grep -q 'kUpdateTarget\[\] = "linux-x86_64-system-package"' "$settings" ||
  ! grep -q 'kSystemPackage = true' "$settings"; then
  fail "the packaged program was built with in-program updates"
fi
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

# The packaged program itself, through its page (tests/packages/packaged-update.test.mjs).
TAMSELL_PACKAGE_BUILD=$build timeout --kill-after=10 120 xvfb-run -a -s "-screen 0 1280x800x24" \
  node --test --test-timeout=60000 tests/packages/packaged-update.test.mjs ||
  fail "the packaged program's update check did not leave updates to the package manager"

lint=$(lintian --allow-root "$deb" "$program" 2>&1 || true)
echo "$lint"
! grep -q '^E:' <<<"$lint" || fail "lintian errors"

# Both packages' dependencies resolve on this Debian (simulated: nothing is installed).
sim=$(apt-get -s install "$deb" "$program" 2>&1) || fail "apt-get -s install: $sim"
{ grep -q '^Inst tamsell-server' <<<"$sim" && grep -q '^Inst tamsell ' <<<"$sim"; } ||
  fail "apt-get -s install would not install both: $sim"

root=$(mktemp -d) stack_state=$(mktemp -d)
trap 'rm -rf "$root" "$stack_state"; shell_suite_cleanup' EXIT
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

# The apt repository, published by scripts/release with a signing key made as the stack makes
# its own, read back by apt in the throwaway root from a file: copy (the root has no route to
# a stack; the stack's nginx serves the same folder as /apt/).
export TAMSELL_STACK_DIR=$stack_state
bash -c 'source scripts/stack.d/common.sh && source scripts/stack.d/pki.sh && make_apt_key' ||
  fail "the apt signing key was not made"
[ "$(stat -c %a "$stack_state/pki/apt-gnupg")" = 700 ] || fail "the apt signing key's folder is not private"
version=$(dpkg-deb -f "$program" Version)
out=$(scripts/release "$program" 9.9.9 2>&1) && fail "a package of version $version was published as 9.9.9: $out"
for package in "$program" "$deb"; do
  scripts/release "$package" "$(dpkg-deb -f "$package" Version)" >/dev/null || fail "scripts/release $package failed"
done
repo=$stack_state/releases/apt
cmp -s "$repo/tamsell-archive-keyring.gpg" "$stack_state/pki/apt-archive-keyring.gpg" ||
  fail "the published key is not the signing key's public half"
[ -z "$(find "$repo" ! -perm -o=r)" ] || fail "nginx could not read all of the repository: $(find "$repo" ! -perm -o=r)"
! grep -rqs PRIVATE "$repo" || fail "the repository holds a private key"

apt_root "$root" "$repo" "$repo/tamsell-archive-keyring.gpg"
update=$(in_apt_root "$root" apt-get update) || fail "apt-get update refused the repository: $update"
sim=$(in_apt_root "$root" apt-get -s install tamsell tamsell-server) || fail "apt-get -s install from the repository: $sim"
if ! grep -q "^Inst tamsell ($version Tamsell:stable" <<<"$sim" ||
  ! grep -q '^Inst tamsell-server (.* Tamsell:stable' <<<"$sim"; then
  fail "apt would not install both from the repository: $sim"
fi

# A key other than the repository's: apt refuses the repository and knows no package of it.
foreign=$stack_state/foreign-gnupg
(umask 077 && mkdir "$foreign")
gpg --homedir "$foreign" --batch --quiet --passphrase '' --quick-generate-key foreign ed25519 sign never 2>/dev/null
gpg --homedir "$foreign" --batch --export >"$stack_state/foreign.gpg"
gpgconf --homedir "$foreign" --kill gpg-agent 2>/dev/null || true
apt_root "$root" "$repo" "$stack_state/foreign.gpg"
update=$(in_apt_root "$root" apt-get update) && fail "apt-get update took a repository signed with another key: $update"
grep -q 'NO_PUBKEY' <<<"$update" || fail "apt-get update failed, but not on the signature: $update"
in_apt_root "$root" apt-get -s install tamsell >/dev/null && fail "apt would install tamsell from a repository it refused"
echo "47-packages: ok"
