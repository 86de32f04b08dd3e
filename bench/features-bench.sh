#!/usr/bin/env bash
# CPU each of the call's extra features adds (see features-bench.mjs): builds the call test
# page into the stack's test pages, then measures inside the stack's namespace.
#   bench/features-bench.sh [seconds per window] [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/call-test-page.sh
timeout --kill-after=10 1500 scripts/stack exec node bench/features-bench.mjs "$@"
