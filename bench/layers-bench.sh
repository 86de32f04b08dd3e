#!/usr/bin/env bash
# Simulcast figures on the local stack (see layers-bench.mjs): builds the call test page into
# the stack's test pages, then runs the measurements inside the stack's namespace.
#   bench/layers-bench.sh [bitrate|encoder]...      TAMSELL_BENCH_SECONDS=20 by default
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/call-test-page.sh
timeout --kill-after=10 900 scripts/stack exec node bench/layers-bench.mjs "$@"
