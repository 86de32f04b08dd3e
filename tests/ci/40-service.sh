#!/usr/bin/env bash
# The service over HTTP: every endpoint with its error rows, sign-in families, code-attempt
# limits, the Galène authorisation server, CORS, restarts and a flood of malformed requests.
# Each test file starts its own tamsell-server instances on free loopback ports, with a
# temporary configuration, key and SQLite database, and stops them when it ends.
set -euo pipefail
cd "$TAMSELL_REPO"
bin="$TAMSELL_BUILD/server/tamsell-server"
[ -x "$bin" ] || { echo "40-service: $bin is not built"; exit 1; }

# The runner gets a process group of its own, so that whatever it started (test servers
# included) ends with it, even after a time-out.
TAMSELL_SERVER_BIN="$bin" setsid node --test server/tests/http/*.test.mjs &
runner=$!
trap 'kill -- -"$runner" 2>/dev/null || true' EXIT
setsid bash -c "sleep 900; echo '40-service: time-out after 900 s'; kill -- -$runner 2>/dev/null" &
watchdog=$!
status=0
wait "$runner" || status=$?
kill -- -"$watchdog" 2>/dev/null || true
exit "$status"
