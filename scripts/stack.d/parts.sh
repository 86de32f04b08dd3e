# shellcheck shell=bash
# Starting, checking and stopping the four long-running parts of the stack. Sourced by
# scripts/stack; each part runs inside the namespace with its pid file in $state/run.

# The settings of common.sh and pki.sh this file reads (sourced before it; declaring keeps
# their values).
declare repo state origin service_bin conference_bin galene_src service_socket service_socket_dir \
  proxy_group turn_addr conference_port conference_udp_range conference_relay_only turn_port ca_cert turn_secret_file

parts=(coturn service conference nginx)

# Builds Galène from its sources into the stack's state, once: again only when the sources
# changed (their digest is kept beside the binary). The sources may be read-only.
build_conference() {
  if ! grep -qs '^module github.com/jech/galene$' "$galene_src/go.mod"; then
    die "no Galène sources at $galene_src (set TAMSELL_GALENE_SRC to a checkout of galene-1.1)"
  fi
  local digest
  digest=$(galene_sources_digest)
  [ -x "$conference_bin" ] && [ "$(cat "$conference_bin.sources" 2>/dev/null)" = "$digest" ] && return 0
  log "building the conference server (Galène) from $galene_src"
  mkdir -p "$(dirname "$conference_bin")"
  (cd "$galene_src" && go build -trimpath -o "$conference_bin.new" .) || die "building the conference server failed"
  mv -f "$conference_bin.new" "$conference_bin"
  echo "$digest" >"$conference_bin.sources"
}

galene_sources_digest() {
  (cd "$galene_src" && find . -type f \( -name '*.go' -o -name go.mod -o -name go.sum \) -print0 |
    LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
}

# What the running parts were started from: binaries, templates and these scripts. A stack
# started from anything else (a rebuilt service, an edited template) is restarted by `up`.
fingerprint() {
  cat "$service_bin" "$conference_bin" "$repo"/stack/*.in "$repo"/stack/galene/*.in "$repo"/scripts/stack.d/*.sh |
    sha256sum | cut -d' ' -f1
}

stack_running() {
  netns_exists || return 1
  local p
  for p in "${parts[@]}"; do pid_alive "$state/run/$p.pid" || return 1; done
  in_ns curl -fsS -o /dev/null --max-time 3 --cacert "$ca_cert" "$origin/healthz"
}

stack_current() {
  stack_running && [ "$(cat "$state/run/fingerprint" 2>/dev/null)" = "$(fingerprint)" ]
}

stop_parts() {
  local i
  # nginx first, so that no request reaches a part that is going away.
  for (( i=${#parts[@]}-1; i>=0; i-- )); do stop_proc "${parts[i]}"; done
}

render_configs() {
  # Both are read by name by render(), from the templates.
  # shellcheck disable=SC2034
  local turn_secret test_pages_dir=$state/test-pages
  # shellcheck disable=SC2034
  turn_secret=$(<"$turn_secret_file")
  (umask 077; render_turnserver_conf "$state/turnserver.conf")
  render "$repo/stack/service.conf.in" "$state/service.conf"
  render "$repo/stack/nginx-locations.conf.in" "$nginx_locations"
  render "$repo/stack/nginx.conf.in" "$state/nginx.conf"
}

# Galène's data folder and group files, from the templates a deployment renders
# (stack/galene/, DEPLOYING.md): config.json (group URLs, and so the tokens' audience, start
# with the public origin; only pages of that origin may open the WebSocket, and nginx presents
# it for the program's and the test pages' origins, see /ws in nginx-locations.conf.in) and
# the parent group of every room, whose automatic subgroups "tamsell/<roomId>" admit tokens
# the service signs with the key whose public half it names.
write_conference_files() {
  local galene_jwk
  # shellcheck disable=SC2034 # read by name by render(), from the template
  galene_jwk=$("$service_bin" galene-jwk --config "$state/service.conf") || die "tamsell-server galene-jwk failed"
  mkdir -p "$state/conference"/{data,groups,static,recordings}
  render "$repo/stack/galene/config.json.in" "$state/conference/data/config.json"
  render "$repo/stack/galene/tamsell.json.in" "$state/conference/groups/tamsell.json"
  # Relayed media only: Galène's own side of every connection must be relayed too, so it gets
  # coturn (with credentials it derives from the TURN secret, as the service does). Otherwise
  # it has no ICE servers, as in DEPLOYING.md, and the program brings its own.
  rm -f "$state/conference/data/ice-servers.json"
  if [ "$conference_relay_only" = 1 ]; then
    local turn_secret
    # shellcheck disable=SC2034 # read by name by render(), from the template
    turn_secret=$(<"$turn_secret_file")
    (umask 077; render "$repo/stack/galene/ice-servers.json.in" "$state/conference/data/ice-servers.json")
  fi
}

# Starts one part (when it is not running yet) without waiting for it.
launch_part() {
  case $1 in
    coturn) start_proc coturn turnserver -c "$state/turnserver.conf" ;;
    service) start_proc service "$service_bin" serve --config "$state/service.conf" ;;
    conference)
      write_conference_files
      # The flags of DEPLOYING.md (plain http behind nginx, no TURN server of its own: coturn
      # is the only one), the descriptor limit its install guide asks for (or the most a
      # container allows: Galène then says the limit is low), and an empty static folder: no
      # web pages are served.
      local relay_only=()
      [ "$conference_relay_only" = 0 ] || relay_only=(-relay-only)
      # shellcheck disable=SC2016 # expanded by that shell, not this one
      start_proc conference sh -c 'ulimit -n "$0" 2>/dev/null || ulimit -n "$(ulimit -Hn)"; exec "$@"' 65536 \
        "$conference_bin" \
        -insecure -http "127.0.0.1:$conference_port" -turn "" -udp-range "$conference_udp_range" \
        -data "$state/conference/data" -groups "$state/conference/groups" \
        -static "$state/conference/static" -recordings "$state/conference/recordings" "${relay_only[@]}"
      ;;
    nginx) start_proc nginx nginx -e "$state/logs/nginx-error.log" -p "$state/nginx" -c "$state/nginx.conf" ;;
    *) die "no part named '$1' (parts: ${parts[*]})" ;;
  esac
}

# Waits until a launched part answers; gives up (and says so) after 20 s or when it exited.
await_part() {
  case $1 in
    coturn) wait_until coturn 20 bash -c "ss -Hlun | grep -q '$turn_addr:$turn_port '" ;;
    service) wait_until service 20 curl -fsS -o /dev/null --max-time 2 --unix-socket "$service_socket" http://service/healthz ;;
    conference) wait_until conference 20 bash -c "exec 3<>/dev/tcp/127.0.0.1/$conference_port" ;;
    nginx) wait_until nginx 20 curl -fsS -o /dev/null --max-time 2 --cacert "$ca_cert" "$origin/healthz" ;;
    *) die "no part named '$1' (parts: ${parts[*]})" ;;
  esac || die "$1 did not start"
}

# Checks the configuration a part would start from, before a restart stops the running one:
# a setting the part refuses (a TURN lifetime under the service's minimum, an nginx typo)
# then leaves the running part up instead of taking it down. The candidate is rendered
# beside the live file; only `start` puts it in place.
check_part() {
  local candidate=$state/run/$1.conf.candidate
  case $1 in
    service)
      render "$repo/stack/service.conf.in" "$candidate"
      # galene-jwk reads and checks the whole configuration and the key file as serve does,
      # and has no side effects.
      "$service_bin" galene-jwk --config "$candidate" >/dev/null || {
        rm -f "$candidate"
        die "the service refuses its new configuration; the running service was left as it was"
      }
      ;;
    nginx)
      # shellcheck disable=SC2034 # read by name by render(), from the templates
      local nginx_locations=$state/run/nginx-locations.conf.candidate test_pages_dir=$state/test-pages
      render "$repo/stack/nginx-locations.conf.in" "$nginx_locations"
      render "$repo/stack/nginx.conf.in" "$candidate"
      in_ns nginx -t -q -e "$state/logs/nginx-error.log" -p "$state/nginx" -c "$candidate" || {
        rm -f "$candidate" "$nginx_locations"
        die "nginx refuses its new configuration; the running nginx was left as it was"
      }
      rm -f "$nginx_locations"
      ;;
  esac
  rm -f "$candidate"
}

start_part() {
  launch_part "$1"
  await_part "$1"
}

# The configurations every part reads, rendered afresh (so a part started again runs from
# the stack's own settings, e.g. the current TAMSELL_STACK_TURN_TTL).
prepare_parts() {
  render_configs
  mkdir -p "$state/nginx"/{body,proxy,fastcgi,uwsgi,scgi} "$state/service"
  # The socket's folder: owner and nginx's workers' group; files made in it take that group.
  mkdir -p "$service_socket_dir"
  chgrp "$proxy_group" "$service_socket_dir"
  chmod 2750 "$service_socket_dir"
}

start_parts() {
  fingerprint >"$state/run/fingerprint"
  prepare_parts
  # coturn needs no other part and takes longest: it comes up while the others start.
  launch_part coturn
  start_part service
  start_part conference
  start_part nginx
  await_part coturn
}
