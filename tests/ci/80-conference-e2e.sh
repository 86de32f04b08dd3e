#!/usr/bin/env bash
# Browser tests of the conference client: the plain script /galene/protocol.js in Debian's
# Chromium, two clients in one group of the local stack, inside the stack's namespace.
# By hand: TAMSELL_REPO=$PWD TAMSELL_BUILD=$PWD/build bash tests/ci/80-conference-e2e.sh
# (TAMSELL_STACK_DIR and TAMSELL_NETNS choose a stack of one's own). A stack this suite
# started goes down at the end; one that was already up stays up.
set -euo pipefail
cd "$TAMSELL_REPO"
export TAMSELL_BUILD

work=$(mktemp -d)
pages=
started_stack=no
cleanup() {
  local status=$?
  if [ -n "$pages" ]; then rm -rf "$pages/conference-e2e"; fi
  if [ "$started_stack" = yes ]; then scripts/stack down >/dev/null 2>&1 || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

TAMSELL_CLIENT_OUT="$work" npx vite build --config vite.protocol.config.ts --logLevel warn

scripts/stack status >/dev/null 2>&1 || started_stack=yes
keys=$(scripts/stack up)
key() { sed -n "s/^$1=//p" <<<"$keys"; }
pages=$(key test_pages_dir)
owner_code=$(key owner_code)
[ -n "$pages" ] && [ -n "$owner_code" ] || { echo "scripts/stack up printed no test_pages_dir/owner_code"; exit 1; }

# The page loads the conference client from the same path as the application page does.
mkdir -p "$pages/galene" "$pages/conference-e2e"
cp "$work/galene/protocol.js" "$pages/galene/protocol.js"
cp tests/e2e/conference/page/* "$pages/conference-e2e/"

timeout 600 scripts/stack exec env TAMSELL_OWNER_CODE="$owner_code" \
  npx vitest run --config tests/e2e/conference/vitest.config.ts
