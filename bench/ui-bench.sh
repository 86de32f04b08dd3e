#!/usr/bin/env bash
# Figures of the user interface on the local stack (see ui-bench.mjs): builds the front end
# for the stack into its test pages, then measures inside the stack's namespace.
#   bench/ui-bench.sh [payload|first|callcpu]...
set -euo pipefail
TAMSELL_REPO=$(cd "$(dirname "$0")/.." && pwd)
export TAMSELL_REPO
export TAMSELL_BUILD=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
# shellcheck source=tests/e2e/harness/stack-suite.sh
source "$TAMSELL_REPO/tests/e2e/harness/stack-suite.sh"
# shellcheck source=tests/e2e/ui/build-pages.sh
source "$TAMSELL_REPO/tests/e2e/ui/build-pages.sh"

stack_up ui-bench
build_ui_pages "$pages/ui-bench" "$(key origin)" "$(key turn_host)" /ui-bench/
timeout --kill-after=10 600 scripts/stack exec env TAMSELL_UI_PAGES=ui-bench node bench/ui-bench.mjs "$@"
