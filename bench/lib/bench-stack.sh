# shellcheck shell=bash
# What the benches that drive the front end on the local stack share; sourced by bench/*.sh.
# Sets TAMSELL_REPO and TAMSELL_BUILD (build/ unless given), brings in the stack suite's
# helpers (stack_up, key, remove_at_exit) and build_ui_pages.
TAMSELL_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export TAMSELL_REPO
export TAMSELL_BUILD=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
# shellcheck source=tests/e2e/harness/stack-suite.sh
source "$TAMSELL_REPO/tests/e2e/harness/stack-suite.sh"
# shellcheck source=tests/e2e/ui/build-pages.sh
source "$TAMSELL_REPO/tests/e2e/ui/build-pages.sh"

# The front end built for the stack under <test pages>/$1, and app.html: the same page with
# the fake host bridge loaded before its own module script, as Debian's Chromium opens it
# as an app window beside the program.
build_app_pages() {
  build_ui_pages "$pages/$1" "$(key origin)" "$(key turn_host)" "/$1/"
  sed 's|<script type="module"|<script src="fake-host.js"></script>\n    &|' \
    "$pages/$1/index.html" >"$pages/$1/app.html"
}
