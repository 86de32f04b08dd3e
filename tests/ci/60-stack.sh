#!/usr/bin/env bash
# The local stack with real peers: brings it up, checks the authorisation server against the
# conference server (Galène), coturn with the service's credentials, nginx routes and CORS,
# and the deployment check of its files, then brings it down again.
set -euo pipefail
cd "$TAMSELL_REPO"
export TAMSELL_BUILD

# The load tool's own unit tests (what it reads from the received video).
(cd bench/load && timeout 300 go test ./...)

trap 'scripts/stack down' EXIT
timeout 300 scripts/stack up
timeout 600 scripts/stack exec node --test --test-timeout=120000 tests/stack/

# The load tool's smoke test: three synthetic participants join, send and each receive the
# other two's video (bench/load).
timeout 300 bench/load/run.sh 3 6

# The stack's own files pass the deployment check (the conference server's media ports are
# a range on the namespace's web address; coturn's address is the host's other one, allowed
# only for relay-to-relay).
state=${TAMSELL_STACK_DIR:-$TAMSELL_REPO/.stack}
scripts/deploy-check --service "$state/service.conf" --nginx "$state/nginx.conf" \
  --coturn "$state/turnserver.conf" --conference-config "$state/conference/data/config.json" \
  --group "$state/conference/groups/tamsell.json" --conference-address 192.0.2.10 \
  --conference-udp-range 40000-40999
