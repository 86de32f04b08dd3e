# shellcheck shell=bash
# Starting, checking and stopping the four long-running parts of the stack. Sourced by
# scripts/stack; each part runs inside the namespace with its pid file in $state/run.

# The settings of common.sh and pki.sh this file reads (sourced before it; declaring keeps
# their values).
declare repo state origin service_bin conference_bin service_socket service_socket_dir \
  proxy_group web_addr turn_addr conference_port conference_control_port conference_udp_port \
  turn_port ca_cert turn_secret_file

parts=(coturn service conference nginx)

build_conference() {
  # Go's build cache makes this a no-op when nothing changed.
  (cd "$repo/stack/conference" && go build -trimpath -o "$conference_bin" .) ||
    die "building the conference server failed"
}

# What the running parts were started from: binaries, templates and these scripts. A stack
# started from anything else (a rebuilt service, an edited template) is restarted by `up`.
fingerprint() {
  cat "$service_bin" "$conference_bin" "$repo"/stack/*.in "$repo"/scripts/stack.d/*.sh | sha256sum | cut -d' ' -f1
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

# The parent group of every room: rooms are its automatic subgroups ("tamsell/<roomId>"),
# admitted by tokens that the service signs with the key whose public half is given here.
write_conference_group() {
  local jwk
  jwk=$("$service_bin" galene-jwk --config "$state/service.conf") || die "tamsell-server galene-jwk failed"
  mkdir -p "$state/conference/groups" "$state/conference/data"
  printf '{\n  "auto-subgroups": true,\n  "authServer": "%s",\n  "authKeys": [%s]\n}\n' \
    "$(auth_server_url)" "$jwk" >"$state/conference/groups/tamsell.json"
}

# The conference server's config.json, as the real server reads it from its data folder:
# group URLs (and so token audiences) start with the public origin, and only pages of that
# origin may open the WebSocket. nginx admits the program's and the test pages' origins and
# presents the public origin for them (see /ws in nginx.conf.in), since the real server's
# allowOrigin is documented for HTTP origins only.
write_conference_config() {
  mkdir -p "$state/conference/data"
  printf '{\n  "proxyURL": "%s/",\n  "allowOrigin": ["%s"]\n}\n' "$origin" "$origin" \
    >"$state/conference/data/config.json"
}

# The service names its authorisation endpoint in the credentials it hands out; the group
# file only records it for the conference server's status.
auth_server_url() { echo "$origin/v1/galene/auth"; }

# Starts one part (when it is not running yet) without waiting for it.
launch_part() {
  case $1 in
    coturn) start_proc coturn turnserver -c "$state/turnserver.conf" ;;
    service) start_proc service "$service_bin" serve --config "$state/service.conf" ;;
    conference)
      write_conference_group
      write_conference_config
      start_proc conference "$conference_bin" \
        -listen "127.0.0.1:$conference_port" \
        -groups "$state/conference/groups" \
        -data "$state/conference/data" \
        -control "127.0.0.1:$conference_control_port" \
        -ice-address "$web_addr" \
        -udp-port "$conference_udp_port"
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
