#!/usr/bin/env bash
# Keys and signatures made by the real minisign for the update tests of the Windows build,
# which run under Wine where no minisign program can be started: CTest runs this natively
# before them and hands them the folder (TAMSELL_MINISIGN_FIXTURES). The keys are throwaway
# test keys made afresh on every run.
#
#   minisign_fixtures.sh DIR
#
# DIR gets <key>.pub / <key>.sec for each key name the tests use, and for each signed
# package <label>.data with its signatures <label>.<key>.hashed.<n>.minisig (prehashed) and
# <label>.<key>.legacy.<n>.minisig. The tests find a signature by the bytes they sign and its
# trusted comment, so a test that signs new bytes or comments needs them added below.
set -euo pipefail
dir=${1:?usage: minisign_fixtures.sh DIR}
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

for key in trusted other stack intruder; do
  minisign -G -W -p "$key.pub" -s "$key.sec" </dev/null >/dev/null
done

# package LABEL: the bytes come on stdin.
package() { cat >"$1.data"; }
# sign LABEL KEY [-l] [COMMENT]: by default the trusted comment of the release the tests
# offer (update_fakes.h).
signed=0
sign() {
  local legacy=${3:-} comment=${4:-tamsell 0.2.0 linux-x86_64}
  local kind=hashed
  [ -z "$legacy" ] || kind=legacy
  signed=$((signed + 1))
  minisign -S ${legacy:+"$legacy"} -s "$2.sec" -m "$1.data" -x "$1.$2.$kind.$signed.minisig" \
    -t "$comment" </dev/null >/dev/null
}
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }

# The signature table: a script followed by 5000 bytes 0x7f.
{ printf '#!/bin/sh\necho installer\n'; repeat '\177' 5000; } | package table
sign table trusted
sign table trusted -l
sign table other
printf 'data' | package data
sign data other
# Downloads and installs.
repeat p 70000 | package large
sign large trusted
{ printf '\320\317\021\340\241\261\032\341'; printf 'rest of the package'; } | package msi
sign msi trusted
printf 'the real package' | package real
sign real other
printf 'the real packagex' | package real-changed
sign real-changed trusted
repeat p 2048 | package capped
sign capped trusted
printf 'pkg' | package small
sign small trusted
# What a release signature names: one package, signed as several releases.
printf 'release package' | package release
for comment in 'tamsell 0.2.0 linux-x86_64' 'tamsell 0.2.0 linux-x86_64-appimage' \
  'tamsell 0.0.1 linux-x86_64' 'tamsell 0.1.0 linux-x86_64' 'tamsell 0.2.0 windows-x86_64' \
  'timestamp:1700000000'; do
  sign release trusted '' "$comment"
done
# The update operations of the host.
printf 'installer bytes' | package installer
sign installer stack
printf 'evil bytes' | package evil
sign evil intruder
