# shellcheck shell=bash
# The signed apt repository of the Debian packages, published under the service origin as
# /apt/ (nginx serves the folder as it is). Sourced by scripts/release.
#
# Layout: pool/main/<package>/<file>.deb, dists/stable/{Release,InRelease,Release.gpg} and
# dists/stable/main/binary-<arch>/Packages{,.gz}, plus the public key for signed-by as
# tamsell-archive-keyring.gpg. apt checks InRelease (or Release with Release.gpg) against
# that key, and every index and package against the hashes they list.

apt_suite=stable
apt_component=main

# publish_deb DEB VERSION REPO GNUPG_HOME: adds DEB to REPO and signs the indexes anew.
publish_deb() {
  local deb=$1 version=$2 repo=$3 gnupg_home=$4 name deb_version arch
  name=$(dpkg-deb -f "$deb" Package) || die "release: $deb is no Debian package"
  deb_version=$(dpkg-deb -f "$deb" Version)
  arch=$(dpkg-deb -f "$deb" Architecture)
  case "$name" in tamsell | tamsell-server) ;; *) die "release: $name is not one of our packages" ;; esac
  # The package's own version decides what apt installs; it must be the release's.
  [[ $deb_version == "$version" || $deb_version == "$version"-* ]] ||
    die "release: $deb is version $deb_version, not $version"
  [[ $arch =~ ^[a-z0-9-]+$ ]] || die "release: $deb has an odd architecture: $arch"
  [ -d "$gnupg_home" ] || die "release: no apt signing key in $gnupg_home (scripts/stack up makes the stack's)"
  local key_id
  key_id=$(gpg --homedir "$gnupg_home" --batch --with-colons --list-secret-keys 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10; exit }')
  [ -n "$key_id" ] || die "release: no secret key in $gnupg_home"

  local pool=pool/$apt_component/$name file
  file="${name}_${deb_version//:/%3a}_$arch.deb"
  mkdir -p "$repo/$pool"
  # apt keeps what it fetched by name and version: other bytes under a published name would
  # fail every client's hash check, so a published version is never replaced.
  if [ -e "$repo/$pool/$file" ]; then
    cmp -s "$deb" "$repo/$pool/$file" || die "release: $name $deb_version is already published with other contents"
  else
    install -m 0644 "$deb" "$repo/$pool/.$file.new"
    mv -f "$repo/$pool/.$file.new" "$repo/$pool/$file"
  fi

  local new=$repo/.dists.new
  rm -rf "$new"
  local dist=$new/$apt_suite arches=() a
  mapfile -t arches < <(find "$repo/pool" -name '*.deb' -exec dpkg-deb -f {} Architecture \; | grep -vx all | sort -u)
  [ ${#arches[@]} -gt 0 ] || arches=(amd64)
  for a in "${arches[@]}"; do
    local dir=$dist/$apt_component/binary-$a
    mkdir -p "$dir"
    # Paths in Packages are relative to the repository's root, as apt looks them up.
    (cd "$repo" && dpkg-scanpackages --multiversion -a "$a" pool /dev/null 2>/dev/null) >"$dir/Packages"
    gzip -9nc "$dir/Packages" >"$dir/Packages.gz"
  done
  write_release "$dist" "${arches[*]}" >"$dist/Release.new"
  mv "$dist/Release.new" "$dist/Release"
  local sign=(gpg --homedir "$gnupg_home" --batch --yes --quiet --local-user "$key_id" --digest-algo SHA512)
  "${sign[@]}" --clearsign -o "$dist/InRelease" "$dist/Release"
  "${sign[@]}" --armor --detach-sign -o "$dist/Release.gpg" "$dist/Release"
  gpg --homedir "$gnupg_home" --batch --export "$key_id" >"$new/.keyring"
  gpgconf --homedir "$gnupg_home" --kill gpg-agent 2>/dev/null || true

  # The new indexes take the old ones' place; the key beside them.
  chmod -R a+rX "$new"
  install -m 0644 "$new/.keyring" "$repo/tamsell-archive-keyring.gpg"
  rm -f "$new/.keyring"
  rm -rf "$repo/.dists.old"
  [ -d "$repo/dists" ] && mv "$repo/dists" "$repo/.dists.old"
  mv "$new" "$repo/dists"
  rm -rf "$repo/.dists.old"
  chmod a+rX "$repo" "$repo/pool" "$repo/pool/$apt_component" "$repo/$pool"
  echo "$name $deb_version"
}

# write_release DIST ARCHES: the Release file of the suite in DIST, with the SHA256 of every
# index under it.
write_release() {
  local dist=$1 architectures=$2 f
  cat <<EOF
Origin: Tamsell
Label: Tamsell
Suite: $apt_suite
Codename: $apt_suite
Date: $(LC_ALL=C date -u '+%a, %d %b %Y %H:%M:%S UTC')
Architectures: $architectures
Components: $apt_component
Description: Tamsell packages
SHA256:
EOF
  (cd "$dist" && find "$apt_component" -type f | sort | while read -r f; do
    printf ' %s %s %s\n' "$(sha256sum <"$f" | cut -d' ' -f1)" "$(stat -c %s "$f")" "$f"
  done)
}
