#!/usr/bin/env bash
# The real program on the local stack: see program-bench.mjs (startup | join | call). Brings the
# stack up when it is not (and down again after); TAMSELL_STACK_DIR and TAMSELL_NETNS choose a
# stack of one's own. Uses build/host/tamsell unless TAMSELL_BUILD names another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
export TAMSELL_BUILD=${TAMSELL_BUILD:-$PWD/build}
started=no
scripts/stack status >/dev/null 2>&1 || started=yes
scripts/stack up >/dev/null
[ "$started" = no ] || trap 'scripts/stack down >/dev/null 2>&1 || true' EXIT
timeout --kill-after=10 600 scripts/stack exec node bench/program-bench.mjs "$@"
