#!/usr/bin/env bash
# The deployment check (scripts/deploy-check) on safe and faulty deployments. No stack, no
# root: the files are made in a temporary folder.
set -euo pipefail
cd "$TAMSELL_REPO"
timeout 300 node --test tests/deploy/
