#!/usr/bin/env bash
# Formatting and lint gates of every language in the tree: clang-format and clang-tidy
# (host/, server/; the Windows sources through the mingw build's compile commands), prettier
# and eslint (client, tests, tools), gofmt and go vet (bench/load), shellcheck (the
# shell scripts). Runs first: a layout slip fails here in seconds.
set -euo pipefail
cd "$TAMSELL_REPO"
scripts/lint --fast
# The limits only catch a hang: on two busy cores the Linux run alone has taken 15 minutes.
timeout 1800 scripts/lint.d/clang-tidy.sh "$TAMSELL_BUILD"
# The mingw build's folder, as suites 20 and 22 use it; configured (not built) when absent.
timeout 1800 scripts/lint.d/clang-tidy-mingw.sh build-mingw
