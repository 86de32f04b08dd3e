#!/usr/bin/env bash
# Call engine figures on the local stack (see call-bench.mjs): builds the call test page
# into the stack's test pages, then runs the measurements inside the stack's namespace.
#   bench/call-bench.sh [join|reconnect|load]...      TAMSELL_BENCH_RUNS=10 by default
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/call-test-page.sh
timeout --kill-after=10 900 scripts/stack exec node bench/call-bench.mjs "$@"
