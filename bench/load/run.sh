#!/usr/bin/env bash
# Joins the local stack as N synthetic participants for SECONDS (see main.go); brings the
# stack up when it is not. Prints each participant's received rates; exit status 1 when one
# could not join, was told of an error, or did not receive every other's video in the layer
# asked for. FLAGS go to the tool (e.g. -layer low).
#   bench/load/run.sh N [SECONDS [FLAGS...]]
set -euo pipefail
cd "$(dirname "$0")/../.."
count=${1:?usage: bench/load/run.sh N [SECONDS]}
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
keys=$(scripts/stack up)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd bench/load && go build -o "$work/load" .)
scripts/stack exec node bench/load/make-clip.mjs "$work/clip" 4 >/dev/null
scripts/stack exec node bench/load/members.mjs "$count" "$work/members.json"
scripts/stack exec "$work/load" -members "$work/members.json" -clip "$work/clip" \
  -ca "$(sed -n 's/^ca=//p' <<<"$keys")" -seconds "$seconds" "$@"
