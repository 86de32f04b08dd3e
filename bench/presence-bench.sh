#!/usr/bin/env bash
# The presence push channel with many connected programs: for 100, 500 and 1000 open streams,
# the delay from a presence change (PUT / DELETE) to its event at every stream (median, p95,
# max), and the service's RSS, descriptors and CPU per connected program (bench/presence-bench.mjs).
# Through nginx with TLS on a private copy of the local stack, or directly against
# tamsell-server when the stack cannot start here (bench/lib/service-target.sh).
#
#   bench/presence-bench.sh [--direct] [--counts "100 500 1000"] [--rounds 20] [--idle SECONDS]
#
# Needs a built service (TAMSELL_BUILD, default build/) and node. Stack mode needs root.
set -euo pipefail
build=${TAMSELL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
counts="100 500 1000"
rounds=20
idle=25
mode=stack
while [ $# -gt 0 ]; do
  case "$1" in
    --direct) mode=direct ;;
    --counts) counts=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --idle) idle=$2; shift ;;
    *) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done

# shellcheck source=bench/lib/service-target.sh
source "$(dirname "$0")/lib/service-target.sh"
if [ "$mode" = stack ]; then pid=$(cat "$TAMSELL_STACK_DIR/run/service.pid"); else pid=$server_pid; fi
echo "limits: service nofile $(awk '/Max open files/ {print $4 "/" $5}' "/proc/$pid/limits")," \
  "bench nofile $(ulimit -n)/$(ulimit -Hn)"
for n in $counts; do
  run node "$repo/bench/presence-bench.mjs" "$base" "$TAMSELL_BENCH_TOKEN" "$TAMSELL_BENCH_ROOM" "$pid" "$n" \
    "$rounds" "$idle"
done
