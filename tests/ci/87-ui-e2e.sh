#!/usr/bin/env bash
# Browser tests of the user interface: the product's built front end with the fake host
# bridge, in Debian's Chromium, inside the local stack's namespace (two friends sign in and
# call each other; the layout's thresholds).
set -euo pipefail
# shellcheck source=tests/e2e/harness/stack-suite.sh
source "$TAMSELL_REPO/tests/e2e/harness/stack-suite.sh"
# shellcheck source=tests/e2e/ui/build-pages.sh
source "$TAMSELL_REPO/tests/e2e/ui/build-pages.sh"

stack_up ui-e2e
build_ui_pages "$pages/ui-e2e" "$(key origin)" "$(key turn_host)" /ui-e2e/

run_vitest 600 tests/e2e/ui/vitest.config.ts TAMSELL_UI_PAGES=ui-e2e
