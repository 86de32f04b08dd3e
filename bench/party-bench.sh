#!/usr/bin/env bash
# One person's program, then the same front end in Debian's Chromium (--app), in calls of
# several people whose others are the load tool's synthetic participants (see party-bench.mjs).
#   bench/party-bench.sh [SECONDS] [SIZES, e.g. 4,8,12] [WHO: program,chromium]
# Brings the stack up when it is not (and down again after); TAMSELL_STACK_DIR and
# TAMSELL_NETNS choose a stack of one's own; TAMSELL_BUILD another build folder.
set -euo pipefail
# shellcheck source=bench/lib/bench-stack.sh
source "$(dirname "$0")/lib/bench-stack.sh"

stack_up party-bench
work=$(mktemp -d)
remove_at_exit "$work"
(cd bench/load && go build -o "$work/load" .)
scripts/stack exec node bench/load/make-clip.mjs "$work/clip" 4 >/dev/null
build_app_pages party-bench
timeout --kill-after=10 3600 scripts/stack exec env TAMSELL_APP_PAGES=party-bench \
  TAMSELL_LOAD_BIN="$work/load" TAMSELL_LOAD_CLIP="$work/clip" TAMSELL_LOAD_CA="$(key ca)" \
  TAMSELL_LOAD_WORK="$work" node bench/party-bench.mjs "$@"
