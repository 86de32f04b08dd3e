#!/usr/bin/env bash
# Browser tests of the conference client: the plain script /galene/protocol.js in Debian's
# Chromium, two clients in one group of the local stack, inside the stack's namespace.
# By hand: TAMSELL_REPO=$PWD TAMSELL_BUILD=$PWD/build bash tests/ci/80-conference-e2e.sh
# (TAMSELL_STACK_DIR and TAMSELL_NETNS choose a stack of one's own). A stack this suite
# started goes down at the end; one that was already up stays up.
set -euo pipefail
# shellcheck source=tests/e2e/harness/stack-suite.sh
source "$TAMSELL_REPO/tests/e2e/harness/stack-suite.sh"

work=$(mktemp -d)
remove_at_exit "$work"
TAMSELL_CLIENT_OUT="$work" npx vite build --config vite.protocol.config.ts --logLevel warn

stack_up conference-e2e
owner_code=$(key owner_code)
[ -n "$owner_code" ] || { echo "scripts/stack up printed no owner_code"; exit 1; }

# The page loads the conference client from the same path as the application page does.
mkdir -p "$pages/galene" "$pages/conference-e2e"
cp "$work/galene/protocol.js" "$pages/galene/protocol.js"
cp tests/e2e/conference/page/* "$pages/conference-e2e/"

run_vitest 600 tests/e2e/conference/vitest.config.ts TAMSELL_OWNER_CODE="$owner_code"
