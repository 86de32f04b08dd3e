#!/usr/bin/env bash
# The stack's conference server (stack/conference, Go): fetch its modules from the Go module
# proxy and compile it once here, so that `scripts/stack up` finds the build cache warm.
set -euo pipefail
cd "$(dirname "$0")/../../stack/conference"
command -v go >/dev/null || { echo "setup: the Go toolchain is missing (go)"; exit 1; }
go mod download
go build -trimpath -o /dev/null .
