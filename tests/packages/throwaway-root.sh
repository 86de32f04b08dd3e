# shellcheck shell=bash
# A throwaway root for running a package's maintainer scripts: the package's files unpacked,
# a copy of this machine's user database, and this machine's /usr bound read-only inside a
# mount namespace of its own (so adduser, openssl and the shell are at hand) — nothing of
# the machine's own system is changed. Sourced by tests/ci/47-packages.sh; needs root.

# make_root DEB DIR: unpack DEB's files and maintainer scripts into DIR.
make_root() {
  local deb=$1 root=$2
  mkdir -p "$root"/{etc,var/lib,run,tmp,dev,control}
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -e "$deb" "$root/control"
  local f
  for f in passwd group shadow gshadow login.defs adduser.conf nsswitch.conf; do
    [ -e "/etc/$f" ] && cp -p "/etc/$f" "$root/etc/$f"
  done
  # The packaged files under usr/ are checked before the machine's /usr hides them.
  mkdir -p "$root/usr.pkg" && cp -a "$root/usr/." "$root/usr.pkg/"
  local l
  for l in bin sbin lib lib64; do [ -L "/$l" ] && ln -sfn "usr/$l" "$root/$l"; done
  touch "$root/dev/null" "$root/dev/urandom"
}

# in_root ROOT COMMAND...: run COMMAND chrooted into ROOT, with /usr and two devices bound.
in_root() {
  local root=$1
  shift
  # shellcheck disable=SC2016 # the script is the inner sh's: its variables expand there
  unshare --mount --fork -- sh -c '
    root=$1; shift
    mount --make-rprivate /
    mount --bind /usr "$root/usr" && mount -o remount,bind,ro "$root/usr"
    mount --bind /dev/null "$root/dev/null"
    mount --bind /dev/urandom "$root/dev/urandom"
    exec chroot "$root" "$@"' in_root "$root" "$@"
}

# owner_mode ROOT PATH: "user:group mode" with names from ROOT's own user database.
owner_mode() {
  local root=$1 path=$2 uid gid
  read -r uid gid mode < <(stat -c '%u %g %a' "$root$path")
  printf '%s:%s %s\n' "$(awk -F: -v id="$uid" '$3 == id { print $1 }' "$root/etc/passwd")" \
    "$(awk -F: -v id="$gid" '$3 == id { print $1 }' "$root/etc/group")" "$mode"
}
