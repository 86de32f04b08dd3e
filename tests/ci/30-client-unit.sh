#!/usr/bin/env bash
# Type check and unit tests of the client layer.
set -euo pipefail
cd "$TAMSELL_REPO"
npx vue-tsc --noEmit -p tsconfig.json
npx vitest run
