#!/usr/bin/env bash
# The service's latency tail at fixed offered rates: POST /v1/calls/credentials at 500, 1000
# and 2000 requests/s for 30 s each (vegeta, an open loop: requests go out on schedule
# whether or not earlier ones were answered, so a slow answer cannot hide queueing). Prints
# p50/p99/p99.9/max latency and the errors (non-2xx answers and transport failures) per rate.
# Through nginx with TLS on a private copy of the local stack, or directly against
# tamsell-server when the stack cannot start here (bench/lib/service-target.sh).
#
#   bench/service-rate.sh [--direct] [--duration SECONDS] [--rates "500 1000 2000"] [--priority]
#
# --priority runs the service, nginx and vegeta at nice -15: on a machine shared with other
# work (builds, browsers) this comes closer to the quiet machine the figures are meant for.
#
# Needs a built service (TAMSELL_BUILD, default build/) and Go: vegeta is installed from the
# Go module proxy into $TAMSELL_BUILD/tools the first time. Stack mode needs root.
set -euo pipefail
build=${TAMSELL_BUILD:-$(cd "$(dirname "$0")/.." && pwd)/build}
duration=30
rates="500 1000 2000"
mode=stack
priority=
while [ $# -gt 0 ]; do
  case "$1" in
    --direct) mode=direct ;;
    --duration) duration=$2; shift ;;
    --rates) rates=$2; shift ;;
    --priority) priority=-15 ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done

vegeta_version=v12.13.0
vegeta=$build/tools/vegeta
if ! go version -m "$vegeta" 2>/dev/null | grep -q "vegeta/v12[[:space:]]*$vegeta_version"; then
  echo "bench: installing vegeta $vegeta_version into $build/tools" >&2
  GOBIN=$build/tools go install "github.com/tsenart/vegeta/v12@$vegeta_version"
fi
# shellcheck source=bench/lib/service-target.sh
source "$(dirname "$0")/lib/service-target.sh"

printf '{"roomId":"%s"}' "$TAMSELL_BENCH_ROOM" >"$work/body.json"
cat >"$work/targets" <<EOF_TARGETS
POST $base/v1/calls/credentials
Content-Type: application/json
Authorization: Bearer $TAMSELL_BENCH_TOKEN
@$work/body.json
EOF_TARGETS

if [ -n "$priority" ]; then
  if [ "$mode" = stack ]; then
    pids="$(cat "$TAMSELL_STACK_DIR/run/service.pid") $(cat "$TAMSELL_STACK_DIR/run/nginx.pid")"
    pids="$pids $(pgrep -P "$(cat "$TAMSELL_STACK_DIR/run/nginx.pid")" | tr '\n' ' ')"
  else
    pids=$server_pid
  fi
  # shellcheck disable=SC2086 # a list of pids
  renice -n "$priority" -p $pids >/dev/null
  echo "bench: service, nginx and vegeta at nice $priority"
fi

# One attack at a fixed rate; its results (binary) go to $work/<name>.bin.
attack() {
  local name=$1 rate=$2 seconds=$3
  run nice -n "${priority:-0}" "$vegeta" attack -targets "$work/targets" -rate "$rate/1s" -duration "${seconds}s" \
    -timeout 10s -http2=false ${ca:+-root-certs "$ca"} -max-workers 4000 >"$work/$name.bin"
}

# The figures of one attack from vegeta's CSV (timestamp, status, latency in ns, ...).
summary() {
  "$vegeta" encode --to csv "$work/$1.bin" | python3 -c '
import csv, sys
rows = list(csv.reader(sys.stdin))
lat = sorted(int(r[2]) / 1e6 for r in rows)
bad = sum(1 for r in rows if not r[1].startswith("2"))
def p(q): return lat[min(len(lat) - 1, int(q * len(lat)))]
starts = [int(r[0]) for r in rows]
span = max(1e-9, (max(starts) - min(starts)) / 1e9)
kinds = {}
for r in rows:
    if not r[1].startswith("2"):
        kind = r[5].split(": ")[-1] if r[5] else "status " + r[1]
        kinds[kind] = kinds.get(kind, 0) + 1
print("requests=%d sent_rps=%.0f p50_ms=%.2f p99_ms=%.2f p99.9_ms=%.2f max_ms=%.2f errors=%d%s"
      % (len(rows), len(rows) / span, p(0.5), p(0.99), p(0.999), lat[-1], bad,
         "".join(" [%s: %d]" % kv for kv in sorted(kinds.items(), key=lambda kv: -kv[1])[:3])))'
}

# A few seconds at a low rate first: connections, caches and the database warm up.
attack warmup 200 3
for rate in $rates; do
  attack "rate$rate" "$rate" "$duration"
  echo "rate=$rate $(summary "rate$rate")"
done
