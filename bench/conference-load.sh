#!/usr/bin/env bash
# The conference server's CPU and memory in calls of synthetic participants only: see
# conference-load.mjs. Brings the local stack up (root) and runs inside its namespace;
# TAMSELL_STACK_DIR and TAMSELL_NETNS choose a stack of one's own.
#   bench/conference-load.sh [SECONDS] [SIZES, e.g. 4,8,12] [LAYER: full or low]
set -euo pipefail
cd "$(dirname "$0")/.."
keys=$(scripts/stack up)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd bench/load && go build -o "$work/load" .)
scripts/stack exec node bench/load/make-clip.mjs "$work/clip" 4 >/dev/null
timeout --kill-after=10 1800 scripts/stack exec env TAMSELL_LOAD_BIN="$work/load" TAMSELL_LOAD_CLIP="$work/clip" \
  TAMSELL_LOAD_CA="$(sed -n 's/^ca=//p' <<<"$keys")" TAMSELL_LOAD_WORK="$work" TAMSELL_REPO="$PWD" \
  node bench/conference-load.mjs "$@"
