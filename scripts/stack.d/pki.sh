# shellcheck shell=bash
# Keys and certificates of the local stack, made once per state directory and kept, so that
# trust stores that already hold the CA stay valid across restarts. Sourced by scripts/stack.

# The settings of common.sh this file reads (sourced before it; declaring keeps their values).
declare state web_host turn_host web_addr turn_addr

pki=$state/pki
ca_cert=$pki/ca.pem
ca_key=$pki/ca.key
server_cert=$pki/server.pem
server_key=$pki/server.key
turn_secret_file=$pki/turn-secret
jwt_key_file=$pki/jwt-key.pem
# HOME for browsers under test: Chromium and Qt WebEngine read $HOME/.pki/nssdb.
browser_home=$state/home
# shellcheck disable=SC2034 # read by scripts/stack, which hands it to the browsers' tests
nssdb=$browser_home/.pki/nssdb

make_pki() {
  # The folder and the CA certificate are readable by everyone (a user's trust store takes
  # the CA from here); every key and secret is readable by root only.
  mkdir -p "$pki"
  chmod 755 "$pki"
  (
    umask 077
    if [ ! -s "$ca_cert" ] || [ ! -s "$ca_key" ]; then
      openssl req -x509 -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$ca_key" -out "$ca_cert" -days 3650 -sha256 \
        -subj "/O=Tamsell local stack/CN=Tamsell local CA ($(uname -n) $(date +%Y%m%d%H%M%S))" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
      rm -f "$server_cert"
    fi
    if [ ! -s "$server_cert" ] || ! openssl x509 -checkend 86400 -noout -in "$server_cert" >/dev/null; then
      local ext=$pki/server.ext
      printf '%s\n' \
        "basicConstraints=critical,CA:FALSE" \
        "keyUsage=critical,digitalSignature" \
        "extendedKeyUsage=serverAuth" \
        "subjectAltName=DNS:$web_host,DNS:$turn_host,IP:$web_addr,IP:$turn_addr" >"$ext"
      openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
        -keyout "$server_key" -out "$pki/server.csr" -subj "/CN=$web_host" 2>/dev/null
      # 397 days: the longest a browser accepts for a server certificate.
      openssl x509 -req -in "$pki/server.csr" -CA "$ca_cert" -CAkey "$ca_key" -CAcreateserial \
        -out "$server_cert" -days 397 -sha256 -extfile "$ext" 2>/dev/null
      rm -f "$pki/server.csr"
    fi
    [ -s "$turn_secret_file" ] || openssl rand -hex 32 >"$turn_secret_file"
    [ -s "$jwt_key_file" ] ||
      openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$jwt_key_file" 2>/dev/null
  )
  chmod 644 "$ca_cert"
}

# An NSS database (what Chromium and Qt WebEngine read from $HOME/.pki/nssdb) that trusts
# the local CA for TLS servers. Idempotent.
trust_ca_in_nssdb() {
  local db=$1 nick="Tamsell local CA"
  mkdir -p "$db"
  [ -f "$db/cert9.db" ] || certutil -N -d "sql:$db" --empty-password
  if certutil -L -d "sql:$db" -n "$nick" >/dev/null 2>&1; then
    # A CA made anew (fresh state dir) replaces the one trusted before.
    if ! certutil -L -d "sql:$db" -n "$nick" -a | openssl x509 -noout -fingerprint -sha256 |
        cmp -s - <(openssl x509 -in "$ca_cert" -noout -fingerprint -sha256); then
      certutil -D -d "sql:$db" -n "$nick"
    else
      return 0
    fi
  fi
  certutil -A -d "sql:$db" -n "$nick" -t "C,," -i "$ca_cert"
}

# The stack's release key pair (minisign, no password): scripts/release signs with the secret
# key; the program built for the stack carries the public one (scripts/stack release-key).
release_key=$pki/release.key
release_pub=$pki/release.pub

make_release_key() {
  mkdir -p "$pki"
  if [ ! -s "$release_key" ] || [ ! -s "$release_pub" ]; then
    rm -f "$release_key" "$release_pub"
    (umask 077 && minisign -G -W -p "$release_pub" -s "$release_key" </dev/null >/dev/null)
  fi
  chmod 600 "$release_key"
  chmod 644 "$release_pub"
}

# The built-in setting TAMSELL_UPDATE_PUBLIC_KEY: Base64 of the public-key file.
release_key_setting() { base64 -w0 "$release_pub"; }

# The stack's apt signing key (gpg, no passphrase): scripts/release signs the apt
# repository's Release file with it; apt trusts its public half (apt_key_pub, binary, for
# signed-by). Its home folder is private to root, like the release key.
apt_gnupg_home=$pki/apt-gnupg
apt_key_pub=$pki/apt-archive-keyring.gpg

make_apt_key() {
  mkdir -p "$pki"
  # Looked for as files: asking gpg would start an agent at every `up`.
  if [ ! -s "$apt_key_pub" ] || ! compgen -G "$apt_gnupg_home/private-keys-v1.d/*.key" >/dev/null; then
    rm -rf "$apt_gnupg_home" "$apt_key_pub"
    (umask 077 && mkdir "$apt_gnupg_home")
    gpg --homedir "$apt_gnupg_home" --batch --quiet --passphrase '' \
      --quick-generate-key "Tamsell local stack apt archive ($(uname -n))" ed25519 sign never 2>/dev/null
    gpg --homedir "$apt_gnupg_home" --batch --export >"$apt_key_pub"
    gpgconf --homedir "$apt_gnupg_home" --kill gpg-agent 2>/dev/null || true
  fi
  chmod 700 "$apt_gnupg_home"
  chmod 644 "$apt_key_pub"
}
