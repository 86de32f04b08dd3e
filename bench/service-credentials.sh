#!/usr/bin/env bash
# POST /v1/calls/credentials at 50 and 200 concurrent connections for 30 s each (wrk, a
# closed loop: the figures at 200 connections are bounded by queueing, see
# bench/service-rate.sh for the tail at fixed offered rates): requests/s, p50/p99 latency
# and errors. Through nginx on a private copy of the local stack, or directly against
# tamsell-server when the stack cannot start here (bench/lib/service-target.sh).
#
#   bench/service-credentials.sh [--direct] [--duration SECONDS]
#
# Needs a built service (TAMSELL_BUILD, default build/) and wrk. Stack mode needs root.
set -euo pipefail
build=${TAMSELL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
duration=30
mode=stack
while [ $# -gt 0 ]; do
  case "$1" in
    --direct) mode=direct ;;
    --duration) duration=$2; shift ;;
    *) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done
command -v wrk >/dev/null || { echo "bench: wrk is missing" >&2; exit 1; }
# shellcheck source=bench/lib/service-target.sh
source "$(dirname "$0")/lib/service-target.sh"

for connections in 50 200; do
  line=$(run wrk -t2 -c"$connections" -d"${duration}s" --timeout 10s -s "$repo/bench/service-credentials.lua" \
    "$base/v1/calls/credentials" | grep '^RESULT')
  echo "connections=$connections ${line#RESULT }"
done
