# shellcheck shell=bash
# The service a bench script measures, with one owner account and one room in it. Sourced by
# bench/service-*.sh after they set `mode` (stack or direct) and `build`; sets `base`, `run`,
# `ca` (stack mode), TAMSELL_BENCH_TOKEN and TAMSELL_BENCH_ROOM, and cleans up on exit.
#
# Stack mode: a private copy of the local stack (namespace $TAMSELL_NETNS, default tsbench,
# and a state folder of its own), measured through nginx with TLS. When `scripts/stack up`
# does not work here (not root), direct mode: tamsell-server alone on loopback.

# Set by the bench before it sources this file (declaring keeps its value).
declare build
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$build/server/tamsell-server
[ -x "$bin" ] || { echo "bench: build the service first ($bin)" >&2; exit 1; }
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null)
case $build_type in
  Release | RelWithDebInfo) ;;
  *) echo "bench: warning: $build is not an optimised build (CMAKE_BUILD_TYPE='$build_type'; scripts/build makes one)" >&2 ;;
esac

work=$(mktemp -d /tmp/tamsell-bench.XXXXXX)
server_pid=
ca=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  if [ "$mode" = stack ]; then "$repo/scripts/stack" down >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

json_field() {
  python3 -c 'import json,sys; d=json.load(sys.stdin)
for k in sys.argv[1].split("."): d=d[k]
print(d)' "$1"
}

# Runs a command where the service is reachable (inside the namespace in stack mode).
run() { if [ "$mode" = stack ]; then "$repo/scripts/stack" exec "$@"; else "$@"; fi; }

if [ "$mode" = stack ]; then
  # nginx's workers (nobody) reach the service's socket inside the stack's folder: mktemp's
  # 0700 would stop them at this one.
  chmod 0711 "$work"
  # Every request comes from one address here: nginx's limit per address would measure itself.
  export TAMSELL_NETNS=${TAMSELL_NETNS:-tsbench} TAMSELL_STACK_DIR=$work/stack TAMSELL_BUILD=$build \
    TAMSELL_STACK_REQUEST_RATE=1000000
  if [ "$(id -u)" -eq 0 ] && "$repo/scripts/stack" up >"$work/stack.out" 2>"$work/stack.err"; then
    base=$(sed -n 's/^origin=//p' "$work/stack.out")
    # shellcheck disable=SC2034 # read by the bench that sources this file
    ca=$(sed -n 's/^ca=//p' "$work/stack.out")
    owner_code=$(sed -n 's/^owner_code=//p' "$work/stack.out")
    echo "bench: through nginx at $base (private stack, namespace $TAMSELL_NETNS)"
  else
    echo "bench: scripts/stack up did not work here; measuring the service directly" >&2
    tail -5 "$work/stack.err" 2>/dev/null | sed 's/^/  /' >&2 || true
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
TAMSELL_BENCH_TOKEN=$(json_field accessToken <<<"$session")
room=$(run curl -fsS -H 'Content-Type: application/json' -H "Authorization: Bearer $TAMSELL_BENCH_TOKEN" \
  -d '{"name":"Bench"}' "$base/v1/rooms")
TAMSELL_BENCH_ROOM=$(json_field room.id <<<"$room")
export TAMSELL_BENCH_TOKEN TAMSELL_BENCH_ROOM
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
