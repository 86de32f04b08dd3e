# shellcheck shell=bash
# Sourced by the call benches: brings the local stack up and builds the call engine's test page
# into the stack's test pages (the page the benches open inside the stack's namespace).
keys=$(scripts/stack up)
pages=$(sed -n 's/^test_pages_dir=//p' <<<"$keys")
TAMSELL_CALL_E2E_OUT="$pages/call-e2e" VITE_TAMSELL_TURN_HOST="$(sed -n 's/^turn_host=//p' <<<"$keys")" \
  npx vite build --config tests/e2e/call/vite.config.ts --logLevel warn
