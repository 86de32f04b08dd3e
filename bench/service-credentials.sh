#!/usr/bin/env bash
# POST /v1/calls/credentials at 50 and 200 concurrent connections for 30 s each (wrk):
# requests/s, p50/p99 latency and errors. Through nginx on a private copy of the local stack
# (its own namespace and state folder) when `scripts/stack up` works there, otherwise
# directly against tamsell-server on loopback; the output says which.
#
#   bench/service-credentials.sh [--direct] [--duration SECONDS]
#
# Needs a built service (TAMSELL_BUILD, default build/) and wrk. Stack mode needs root.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${TAMSELL_BUILD:-$repo/build}
bin=$build/server/tamsell-server
duration=30
mode=stack
while [ $# -gt 0 ]; do
  case "$1" in
    --direct) mode=direct ;;
    --duration) duration=$2; shift ;;
    *) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
  esac
  shift
done
[ -x "$bin" ] || { echo "bench: build the service first ($bin)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "bench: wrk is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/tamsell-bench.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ "$mode" = stack ]; then "$repo/scripts/stack" down >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

json_field() { python3 -c 'import json,sys; d=json.load(sys.stdin)
for k in sys.argv[1].split("."): d=d[k]
print(d)' "$1"; }

# Runs a command where the service is reachable (inside the namespace in stack mode).
run() { if [ "$mode" = stack ]; then "$repo/scripts/stack" exec "$@"; else "$@"; fi; }

if [ "$mode" = stack ]; then
  export TAMSELL_NETNS=tsbench TAMSELL_STACK_DIR=$work/stack TAMSELL_BUILD=$build
  if [ "$(id -u)" -eq 0 ] && [ -x "$repo/scripts/stack" ] && "$repo/scripts/stack" up >"$work/stack.out" 2>"$work/stack.err"; then
    base=$(sed -n 's/^origin=//p' "$work/stack.out")
    owner_code=$(sed -n 's/^owner_code=//p' "$work/stack.out")
    echo "bench: through nginx at $base (private stack, namespace tsbench)"
  else
    echo "bench: scripts/stack up did not work here; measuring the service directly" >&2
    sed 's/^/  /' "$work/stack.err" 2>/dev/null | tail -5 >&2 || true
    "$repo/scripts/stack" down >/dev/null 2>&1 || true
    mode=direct
  fi
fi

if [ "$mode" = direct ]; then
  openssl ecparam -name prime256v1 -genkey -noout -out "$work/jwt.pem" 2>/dev/null
  head -c 32 /dev/urandom | base64 >"$work/turn.secret"
  cat >"$work/service.conf" <<CONF
listen = 127.0.0.1:0
database = $work/tamsell.db
origin = https://tamsell.test
jwt_key_file = $work/jwt.pem
turn_secret_file = $work/turn.secret
turn_urls = turn:turn.tamsell.test:3478?transport=udp, turns:turn.tamsell.test:5349?transport=tcp
CONF
  "$bin" serve --config "$work/service.conf" >"$work/service.out" 2>"$work/service.err" &
  server_pid=$!
  for _ in $(seq 50); do grep -q listening "$work/service.out" && break; sleep 0.1; done
  base="http://127.0.0.1:$(grep -o '[0-9]*$' "$work/service.out")"
  owner_code=$("$bin" invite-owner --config "$work/service.conf")
  echo "bench: directly against tamsell-server at $base (no nginx, no TLS)"
fi

session=$(run curl -fsS -H 'Content-Type: application/json' \
  -d "{\"code\":\"$owner_code\",\"name\":\"Bench\"}" "$base/v1/invitations/activate")
export TAMSELL_BENCH_TOKEN
TAMSELL_BENCH_TOKEN=$(json_field accessToken <<<"$session")
room=$(run curl -fsS -H 'Content-Type: application/json' -H "Authorization: Bearer $TAMSELL_BENCH_TOKEN" \
  -d '{"name":"Bench"}' "$base/v1/rooms")
export TAMSELL_BENCH_ROOM
TAMSELL_BENCH_ROOM=$(json_field room.id <<<"$room")

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for connections in 50 200; do
  line=$(run env TAMSELL_BENCH_TOKEN="$TAMSELL_BENCH_TOKEN" TAMSELL_BENCH_ROOM="$TAMSELL_BENCH_ROOM" \
    wrk -t2 -c"$connections" -d"${duration}s" --timeout 10s -s "$repo/bench/service-credentials.lua" \
    "$base/v1/calls/credentials" | grep '^RESULT')
  echo "connections=$connections ${line#RESULT }"
done
