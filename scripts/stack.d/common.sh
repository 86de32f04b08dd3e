# shellcheck shell=bash
# Names, addresses and small helpers shared by the parts of scripts/stack.
# Sourced, never run. Every value that consumers see is printed by `scripts/stack up`.

# Every setting here is read by the files that source this one or, by name, by render() from
# the templates: the checker sees neither use from this file alone.
# shellcheck disable=SC2034

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
state=${TAMSELL_STACK_DIR:-$repo/.stack}
netns=${TAMSELL_NETNS:-tamsell}
# The name becomes a path under /etc/netns that `down` removes with rm -rf: a "/" or a leading
# "." would let it reach any other folder.
[[ $netns =~ ^[A-Za-z0-9][A-Za-z0-9_.-]*$ ]] || { echo "stack: TAMSELL_NETNS must be a plain name (letters, digits, . _ -)" >&2; exit 1; }
build=${TAMSELL_BUILD:-$repo/build}

# The names the program has built in (cmake/TamsellSettings.cmake); they resolve only inside
# the namespace, through /etc/netns/<ns>/hosts.
web_host=tamsell.test
turn_host=turn.tamsell.test
# TEST-NET-1 addresses on the namespace's dummy interface: one for the web origin and the
# conference server's media, one for coturn, so a test can cut direct media to the conference
# server and still reach it through the relay.
web_addr=192.0.2.10
turn_addr=192.0.2.11
origin="https://$web_host"

# Loopback ports inside the namespace.
# The service listens on a Unix socket in a folder of its own whose group is nginx's
# workers' group: no other local process can open it.
service_socket_dir=$state/service-socket
service_socket=$service_socket_dir/service.sock
proxy_group=nogroup
conference_port=8444
test_pages_port=8780
turn_port=3478
turns_port=5349
# The UDP ports of the conference server's media (one or more per peer connection) and
# coturn's relay ports.
conference_udp_range=40000-40999
relay_min_port=49152
relay_max_port=49407

# How long the TURN credentials the service hands out stay valid, in seconds; a test of their
# renewal starts the service with a short one (TAMSELL_STACK_TURN_TTL=90 scripts/stack restart
# service) and restarts it without to return to the default.
turn_ttl=${TAMSELL_STACK_TURN_TTL:-3600}
[[ $turn_ttl =~ ^[1-9][0-9]{0,6}$ ]] || { echo "stack: TAMSELL_STACK_TURN_TTL must be a number of seconds" >&2; exit 1; }

# Whether the conference server asks every client for relayed media only (Galène's
# -relay-only: its rtcConfiguration then says iceTransportPolicy "relay"); a test of that
# restarts it with TAMSELL_STACK_CONFERENCE_RELAY_ONLY=1 and again without.
conference_relay_only=${TAMSELL_STACK_CONFERENCE_RELAY_ONLY:-0}
[[ $conference_relay_only =~ ^[01]$ ]] || { echo "stack: TAMSELL_STACK_CONFERENCE_RELAY_ONLY must be 0 or 1" >&2; exit 1; }

# Requests per second that nginx takes from one client address on the API and on /updates/
# (bursts of ten times that pass at once); beyond it nginx answers 429. The service's own
# limits stay the real guard; this keeps a flood from one address off the service. The
# benches, which load the service from one address, raise it.
request_rate=${TAMSELL_STACK_REQUEST_RATE:-50}
[[ $request_rate =~ ^[1-9][0-9]{0,6}$ ]] || { echo "stack: TAMSELL_STACK_REQUEST_RATE must be a number of requests per second" >&2; exit 1; }
request_burst=$((request_rate * 10))

# Values of the templates shared with a real deployment (scripts/deploy-render sets its own).
database=$state/service/tamsell.sqlite
cors_origins="tamsell://app http://127.0.0.1:$test_pages_port"
releases_dir=$state/releases
apt_dir=$releases_dir/apt
nginx_locations=$state/nginx-locations.conf
conference_media_addr=$web_addr
host_denied_peers="denied-peer-ip=$turn_addr"

service_bin=$build/server/tamsell-server
# The conference server, Galène, built from its sources: by default the release kept beside
# the project (../shared/third_party/galene-1.1); TAMSELL_GALENE_SRC names another checkout of
# the same release.
galene_src=${TAMSELL_GALENE_SRC:-$(cd "$repo/.." && pwd)/shared/third_party/galene-1.1}
conference_bin=$state/bin/galene

log() { echo "stack: $*" >&2; }
die() { log "$*"; exit 1; }

# Replaces @NAME@ in a template with the value of the shell variable NAME.
render() {
  local template=$1 out=$2 text name
  text=$(<"$template")
  for name in $(grep -o '@[a-z_]*@' "$template" | sort -u | tr -d @); do
    [ -n "${!name+x}" ] || die "template $template needs \$$name"
    # Quoted, so that an "&" in a value stays itself (bash 5.2 would insert the match there).
    text=${text//"@$name@"/"${!name}"}
  done
  printf '%s\n' "$text" >"$out"
}

# coturn has no include: its file is the part's own settings followed by the relay policy.
render_turnserver_conf() {
  local own peers
  own=$(mktemp) peers=$(mktemp)
  render "$repo/stack/turnserver.conf.in" "$own" && render "$repo/stack/turnserver-peers.conf.in" "$peers" &&
    cat "$own" "$peers" >"$1"
  local rc=$?
  rm -f "$own" "$peers"
  return $rc
}

in_ns() { ip netns exec "$netns" "$@"; }

pid_alive() { [ -f "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }

# Starts one long-running process inside the namespace, detached from the caller's terminal
# and process group, with its output in $state/logs/<name>.log and its pid in $state/run.
start_proc() {
  local name=$1; shift
  local pidfile=$state/run/$name.pid
  pid_alive "$pidfile" && return 0
  # The previous run's log stays beside the new one.
  [ ! -f "$state/logs/$name.log" ] || mv -f "$state/logs/$name.log" "$state/logs/$name.log.1"
  ip netns exec "$netns" setsid "$@" </dev/null >"$state/logs/$name.log" 2>&1 &
  echo $! >"$pidfile"
}

stop_proc() {
  local pidfile=$state/run/$1.pid pid
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

# Polls a command (inside the namespace) until it succeeds, for at most $2 seconds, and
# gives up at once when the part $1 has exited.
wait_until() {
  local what=$1 seconds=$2; shift 2
  local deadline=$(( $(date +%s) + seconds ))
  until in_ns "$@" >/dev/null 2>&1; do
    if ! pid_alive "$state/run/$what.pid" || [ "$(date +%s)" -ge "$deadline" ]; then
      log "$what did not answer (exited, or silent for ${seconds}s); last lines of its log:"
      tail -n 20 "$state/logs/$what.log" >&2 2>/dev/null || true
      return 1
    fi
    sleep 0.2
  done
}
