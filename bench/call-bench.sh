#!/usr/bin/env bash
# Call engine figures on the local stack (see call-bench.mjs): builds the call test page
# into the stack's test pages, then runs the measurements inside the stack's namespace.
#   bench/call-bench.sh [join|reconnect|load]...      TAMSELL_BENCH_RUNS=10 by default
set -euo pipefail
cd "$(dirname "$0")/.."
keys=$(scripts/stack up)
pages=$(sed -n 's/^test_pages_dir=//p' <<<"$keys")
TAMSELL_CALL_E2E_OUT="$pages/call-e2e" VITE_TAMSELL_TURN_HOST="$(sed -n 's/^turn_host=//p' <<<"$keys")" \
  npx vite build --config tests/e2e/call/vite.config.ts --logLevel warn
timeout --kill-after=10 900 scripts/stack exec node bench/call-bench.mjs "$@"
