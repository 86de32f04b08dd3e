#!/usr/bin/env bash
# The local stack with real peers: brings it up, checks the authorisation server against the
# conference server, coturn with the service's credentials, nginx routes and CORS, the
# conference server's own unit tests, then brings it down again.
set -euo pipefail
cd "$TAMSELL_REPO"
export TAMSELL_BUILD

# -race: the conference server is all goroutines and pion callbacks.
(cd stack/conference && timeout 600 go test -race ./...)

trap 'scripts/stack down' EXIT
timeout 300 scripts/stack up
timeout 600 scripts/stack exec node --test --test-timeout=120000 tests/stack/
