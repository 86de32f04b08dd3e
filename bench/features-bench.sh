#!/usr/bin/env bash
# CPU each of the call's extra features adds (see features-bench.mjs): builds the call test
# page into the stack's test pages, then measures inside the stack's namespace.
#   bench/features-bench.sh [seconds per window] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
keys=$(scripts/stack up)
pages=$(sed -n 's/^test_pages_dir=//p' <<<"$keys")
TAMSELL_CALL_E2E_OUT="$pages/call-e2e" VITE_TAMSELL_TURN_HOST="$(sed -n 's/^turn_host=//p' <<<"$keys")" \
  npx vite build --config tests/e2e/call/vite.config.ts --logLevel warn
timeout --kill-after=10 1500 scripts/stack exec node bench/features-bench.mjs "$@"
