#!/usr/bin/env bash
# A real deployment's files: scripts/deploy-check on safe and faulty deployments, and
# scripts/deploy-render's output for DEPLOYING.md's example settings (which must pass the
# check, and nginx -t under a prefix of the test's own); scripts/release's apt repository
# (signed indexes, what it refuses). No stack, no root: everything is made
# in a temporary folder; the real conference server (Galène, built as the stack builds it)
# started on the rendered files. Needs the built service (its galene-jwk) and nginx.
set -euo pipefail
cd "$TAMSELL_REPO"
export TAMSELL_BUILD=${TAMSELL_BUILD:-$TAMSELL_REPO/build}
TAMSELL_GALENE_BIN=$(scripts/stack build-conference)
export TAMSELL_GALENE_BIN
timeout 300 node --test tests/deploy/
