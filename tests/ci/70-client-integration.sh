#!/usr/bin/env bash
# The client layer's service client against the real service of the local stack: sign-in with
# a real owner code, restore, refresh rotation, every endpoint, sign-out. The tests run in Node
# inside the stack's network namespace and trust the stack's CA (scripts/stack exec does both).
# The stack stays up for the later suites; scripts/test takes it down at the end.
set -euo pipefail
cd "$TAMSELL_REPO"
export TAMSELL_BUILD=${TAMSELL_BUILD:-$TAMSELL_REPO/build}

server_bin=$TAMSELL_BUILD/server/tamsell-server
[ -x "$server_bin" ] || { echo "70-client-integration: missing $server_bin (scripts/build)"; exit 1; }

timeout 300 scripts/stack up >/dev/null
timeout 900 scripts/stack exec env TAMSELL_SERVER_BIN="$server_bin" \
  npx vitest run --config vitest.integration.config.ts
