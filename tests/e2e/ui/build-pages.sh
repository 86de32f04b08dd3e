# shellcheck shell=bash
# Builds the product's front end for the local stack (its service origin and TURN host) into
# $1, with the fake host bridge beside it as fake-host.js. Sourced by tests/ci/87-ui-e2e.sh
# and scripts/screens from the repository root: build_ui_pages DIR ORIGIN TURN_HOST BASE
build_ui_pages() {
  local out=$1 origin=$2 turn_host=$3 base=$4
  VITE_TAMSELL_SERVICE_ORIGIN=$origin VITE_TAMSELL_TURN_HOST=$turn_host TAMSELL_CLIENT_OUT=$out \
    npx vite build --base "$base" --logLevel error
  VITE_TAMSELL_SERVICE_ORIGIN=$origin TAMSELL_CLIENT_OUT=$out \
    npx vite build --config vite.protocol.config.ts --logLevel error
  TAMSELL_UI_HOST_OUT=$out npx vite build --config tests/e2e/ui/vite.config.ts --logLevel error
}
