#!/usr/bin/env bash
# What one member can make the stack's conference server hold: see conference-abuse.mjs.
# Brings the local stack up (root) and runs inside its namespace.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/stack up >/dev/null
timeout --kill-after=10 900 scripts/stack exec node bench/conference-abuse.mjs "$@"
