#!/usr/bin/env bash
# The real Linux system-sound helper (build/host/tamsell-audio-loopback) against a private
# PulseAudio daemon with a null sink, in a temporary runtime folder (nothing of the machine's
# own sound setup is used or changed). Two tones play from separate processes: 1000 Hz from an
# unrelated program, 440 Hz from a child of a stand-in "host" process. The helper, told to
# leave out that host's tree, must record the 1000 Hz tone and not the 440 Hz one; told to
# leave out an unrelated process, it must record both. Each run checks the 8-byte header and
# the helper's exit status 0 after the end request (a 0 byte; end of input in the second run).
set -euo pipefail
build=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
helper=$build/host/tamsell-audio-loopback
tones=$build/host/tests/tamsell-tone-check
for tool in "$helper" "$tones"; do
  [ -x "$tool" ] || { echo "missing $tool (build first)"; exit 1; }
done

tmp=$(mktemp -d)
pids=()
# shellcheck disable=SC2317 # called by the EXIT trap, which the checker does not follow
cleanup() {
  # Players first, the daemon last, so no client complains about a vanished server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "${KEEP_TMP:-}" ]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

# Everything PulseAudio reads or writes stays under $tmp; clients reach only this daemon and
# never start one of their own.
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/home/.config
export PULSE_RUNTIME_PATH=$tmp/run/pulse PULSE_STATE_PATH=$tmp/home/state
export PULSE_SERVER=unix:$tmp/run/native
printf 'autospawn = no\n' > "$tmp/client.conf"
export PULSE_CLIENTCONFIG=$tmp/client.conf
unset DBUS_SESSION_BUS_ADDRESS

# --exit-idle-time: should this script die without its trap, the daemon ends by itself.
pulseaudio -n --daemonize=no --system=no --exit-idle-time=20 --use-pid-file=no \
  --realtime=no --high-priority=no --disable-shm=yes --log-target=file:"$tmp/pulse.log" \
  -L "module-native-protocol-unix socket=$tmp/run/native auth-anonymous=1" \
  -L "module-null-sink sink_name=tamsell_test rate=44100 channels=2" &
pids+=("$!")
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "PulseAudio did not start"; cat "$tmp/pulse.log"; exit 1; }
pactl set-default-sink tamsell_test

"$tones" generate 1000 30 > "$tmp/other.raw"
"$tones" generate 440 30 > "$tmp/own.raw"
play=(pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20)
"${play[@]}" "$tmp/other.raw" &
pids+=("$!")
# The stand-in host: its child plays the "own" tone.
bash -c '"${@:3}" "$2" & echo $! > "$1"; wait' _ "$tmp/own.pid" "$tmp/own.raw" "${play[@]}" &
host=$!
pids+=("$host")
for _ in $(seq 50); do [ -s "$tmp/own.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$tmp/own.pid")")
sleep 30 &
unrelated=$!
pids+=("$unrelated")
for _ in $(seq 100); do
  [ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] && break
  sleep 0.1
done
[ "$(pactl list short sink-inputs | wc -l)" -ge 2 ] || { echo "the tones do not play"; exit 1; }
# A stream's sound reaches per-stream monitors only about a second after the stream starts
# (PulseAudio holds back a new stream's first data); the runs below record steady tones.
sleep 2

# run NAME PID END: records for 2 s, then ends the helper with END ("zero" or "eof") and
# expects exit status 0 within 10 s.
run() {
  local name=$1 exclude=$2 end=$3
  rm -f "$tmp/in"
  mkfifo "$tmp/in"
  "$helper" "$exclude" excludetree - < "$tmp/in" > "$tmp/$name.raw" 2> "$tmp/$name.err" &
  local helper_pid=$!
  exec 3> "$tmp/in"
  sleep 2
  [ "$end" = zero ] && printf '\0' >&3
  exec 3>&-
  for _ in $(seq 100); do kill -0 "$helper_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$helper_pid" 2>/dev/null; then
    kill -9 "$helper_pid"
    echo "FAIL $name: the helper ignored the end request"
    return 1
  fi
  local status=0
  wait "$helper_pid" || status=$?
  cat "$tmp/$name.err"
  [ "$status" -eq 0 ] || { echo "FAIL $name: exit status $status"; return 1; }
  echo "$name: exit 0 after the end request ($end)"
}

failed=0
run exclude-host "$host" zero || failed=1
"$tones" analyse "$tmp/exclude-host.raw" +1000 -440 || failed=1
run exclude-other "$unrelated" eof || failed=1
"$tones" analyse "$tmp/exclude-other.raw" +1000 +440 || failed=1
[ "$failed" -eq 0 ] || { echo "--- pulse log"; tail -20 "$tmp/pulse.log"; }
exit "$failed"
