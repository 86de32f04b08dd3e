#!/usr/bin/env bash
# The real program on the local stack: see program-bench.mjs (startup | join | call | idle).
# Brings the stack up when it is not (and down again after); TAMSELL_STACK_DIR and
# TAMSELL_NETNS choose a stack of one's own. Uses build/host/tamsell unless TAMSELL_BUILD names
# another build folder. `call` also builds the front end for the stack with the fake host
# bridge, as the page Debian's Chromium opens as an app window beside the program.
set -euo pipefail
# shellcheck source=bench/lib/bench-stack.sh
source "$(dirname "$0")/lib/bench-stack.sh"

stack_up program-bench
if [ "${1:-startup}" = call ]; then build_app_pages program-bench; fi
timeout --kill-after=10 900 scripts/stack exec env TAMSELL_APP_PAGES=program-bench \
  node bench/program-bench.mjs "$@"
