# shellcheck shell=bash
# apt reading the published repository back inside a throwaway root (see throwaway-root.sh):
# the root gets its own /etc/apt, apt state and a copy of this machine's dpkg status (so the
# program's dependencies count as installed, as on a desktop that runs it), and the repository
# as a file: source. Sourced by tests/ci/47-packages.sh; needs root.

# apt_root ROOT REPO KEYRING: prepares ROOT's apt with REPO copied to /srv/apt and trusted
# through KEYRING alone (signed-by).
apt_root() {
  local root=$1 repo=$2 keyring=$3
  rm -rf "$root/etc/apt" "$root/var/lib/apt" "$root/var/cache/apt" "$root/srv/apt"
  mkdir -p "$root"/etc/apt/{sources.list.d,apt.conf.d,preferences.d,keyrings,trusted.gpg.d} \
    "$root"/var/lib/apt/lists/partial "$root"/var/cache/apt/archives/partial "$root"/var/lib/dpkg \
    "$root"/var/log/apt "$root/srv" "$root/usr"
  cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
  cp -a "$repo" "$root/srv/apt"
  install -m 0644 "$keyring" "$root/etc/apt/keyrings/tamsell.gpg"
  # The one line DEPLOYING.md gives, with the file: address of the copy.
  echo 'deb [signed-by=/etc/apt/keyrings/tamsell.gpg] file:/srv/apt stable main' \
    >"$root/etc/apt/sources.list.d/tamsell.list"
  # The copy belongs to root; apt's download sandbox user could not read it otherwise.
  echo 'APT::Sandbox::User "root";' >"$root/etc/apt/apt.conf.d/sandbox"
}

# in_apt_root ROOT apt-get ARGS...: runs apt inside ROOT (stdout and stderr together).
in_apt_root() {
  local root=$1
  shift
  in_root "$root" "$@" 2>&1
}
