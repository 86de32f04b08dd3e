#!/usr/bin/env bash
# Browser tests of the call engine: pages of the real client layer (store, ApiClient, call
# engine, conference client) with a fake desktop host, in Debian's Chromium, inside the
# local stack's namespace.
set -euo pipefail
# shellcheck source=tests/e2e/harness/stack-suite.sh
source "$TAMSELL_REPO/tests/e2e/harness/stack-suite.sh"

stack_up call-e2e
TAMSELL_CALL_E2E_OUT="$pages/call-e2e" VITE_TAMSELL_TURN_HOST="$(key turn_host)" \
  npx vite build --config tests/e2e/call/vite.config.ts --logLevel warn

run_vitest 900 tests/e2e/call/vitest.config.ts
