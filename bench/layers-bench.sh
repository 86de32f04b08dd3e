#!/usr/bin/env bash
# Simulcast figures on the local stack (see layers-bench.mjs): builds the call test page into
# the stack's test pages, then runs the measurements inside the stack's namespace.
#   bench/layers-bench.sh [bitrate|encoder|party]...   TAMSELL_BENCH_SECONDS=20,
#                                                      TAMSELL_BENCH_PARTIES="4 8 12"
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/call-test-page.sh
# The load tool and its clip, for "party".
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd bench/load && go build -o "$work/load" .)
scripts/stack exec node bench/load/make-clip.mjs "$work/clip" 4 >/dev/null
timeout --kill-after=10 1800 scripts/stack exec env TAMSELL_LOAD_BIN="$work/load" TAMSELL_LOAD_WORK="$work" \
  TAMSELL_LOAD_CLIP="$work/clip" TAMSELL_LOAD_CA="$(sed -n 's/^ca=//p' <<<"$keys")" node bench/layers-bench.mjs "$@"
