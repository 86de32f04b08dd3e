#!/usr/bin/env bash
# Formatting and lint gates of every language in the tree: clang-format and clang-tidy
# (host/, server/), prettier and eslint (client, tests, tools), gofmt and go vet
# (stack/conference). Runs first: a layout slip fails here in seconds.
set -euo pipefail
cd "$TAMSELL_REPO"
scripts/lint --fast
TAMSELL_BUILD="$TAMSELL_BUILD" timeout 900 scripts/lint.d/clang-tidy.sh "$TAMSELL_BUILD"
