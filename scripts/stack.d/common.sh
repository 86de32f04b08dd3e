# Names, addresses and small helpers shared by the parts of scripts/stack.
# Sourced, never run. Every value that consumers see is printed by `scripts/stack up`.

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
# The conference server's test control endpoint (server-side leaves, kicks, user messages,
# rtcConfiguration): on loopback inside the namespace only.
conference_control_port=8445
test_pages_port=8780
turn_port=3478
turns_port=5349
# The UDP port of the conference server's media (every stream shares it) and coturn's relay
# ports.
conference_udp_port=40000
relay_min_port=49152
relay_max_port=49407

# How long the TURN credentials the service hands out stay valid, in seconds; a test of their
# renewal starts the service with a short one (TAMSELL_STACK_TURN_TTL=90 scripts/stack restart
# service) and restarts it without to return to the default.
turn_ttl=${TAMSELL_STACK_TURN_TTL:-3600}
[[ $turn_ttl =~ ^[1-9][0-9]{0,6}$ ]] || { echo "stack: TAMSELL_STACK_TURN_TTL must be a number of seconds" >&2; exit 1; }

service_bin=$build/server/tamsell-server
conference_bin=$state/bin/tamsell-conference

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
  local pidfile=$state/run/$1.pid pid i
  [ -f "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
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
