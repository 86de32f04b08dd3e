#!/usr/bin/env bash
# The real program on the local stack: see program-bench.mjs (startup | join | call | idle).
# Brings the stack up when it is not (and down again after); TAMSELL_STACK_DIR and
# TAMSELL_NETNS choose a stack of one's own. Uses build/host/tamsell unless TAMSELL_BUILD names
# another build folder. `call` also builds the front end for the stack with the fake host
# bridge, as the page Debian's Chromium opens as an app window beside the program.
set -euo pipefail
TAMSELL_REPO=$(cd "$(dirname "$0")/.." && pwd)
export TAMSELL_REPO
export TAMSELL_BUILD=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
# shellcheck source=tests/e2e/harness/stack-suite.sh
source "$TAMSELL_REPO/tests/e2e/harness/stack-suite.sh"
# shellcheck source=tests/e2e/ui/build-pages.sh
source "$TAMSELL_REPO/tests/e2e/ui/build-pages.sh"

stack_up program-bench
if [ "${1:-startup}" = call ]; then
  build_ui_pages "$pages/program-bench" "$(key origin)" "$(key turn_host)" /program-bench/
  # The fake host bridge goes in before the page's own module script.
  sed 's|<script type="module"|<script src="fake-host.js"></script>\n    &|' \
    "$pages/program-bench/index.html" >"$pages/program-bench/app.html"
fi
timeout --kill-after=10 900 scripts/stack exec env TAMSELL_APP_PAGES=program-bench \
  node bench/program-bench.mjs "$@"
