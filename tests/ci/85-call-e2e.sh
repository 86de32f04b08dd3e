#!/usr/bin/env bash
# Browser tests of the call engine: pages of the real client layer (store, ApiClient, call
# engine, conference client) with a fake desktop host, in Debian's Chromium, inside the
# local stack's namespace.
set -euo pipefail
cd "$TAMSELL_REPO"
export TAMSELL_BUILD

pages=
started_stack=no
cleanup() {
  local status=$?
  if [ -n "$pages" ]; then rm -rf "$pages/call-e2e"; fi
  if [ "$started_stack" = yes ]; then scripts/stack down >/dev/null 2>&1 || true; fi
  exit "$status"
}
trap cleanup EXIT

scripts/stack status >/dev/null 2>&1 || started_stack=yes
keys=$(scripts/stack up)
key() { sed -n "s/^$1=//p" <<<"$keys"; }
pages=$(key test_pages_dir)
[ -n "$pages" ] || { echo "scripts/stack up printed no test_pages_dir"; exit 1; }

TAMSELL_CALL_E2E_OUT="$pages/call-e2e" VITE_TAMSELL_TURN_HOST="$(key turn_host)" \
  npx vite build --config tests/e2e/call/vite.config.ts --logLevel warn

timeout 900 scripts/stack exec \
  npx vitest run --config tests/e2e/call/vitest.config.ts
