#!/usr/bin/env bash
# The stack's conference server, Galène, built from the release kept beside the project
# (../shared/third_party/galene-1.1, or TAMSELL_GALENE_SRC): fetch its modules from the Go
# module proxy and compile it once here, so that `scripts/stack up` finds the build cache
# warm. The sources may be read-only: nothing is written into them.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
src=${TAMSELL_GALENE_SRC:-$(cd "$repo/.." && pwd)/shared/third_party/galene-1.1}
command -v go >/dev/null || { echo "setup: the Go toolchain is missing (go)"; exit 1; }
[ -f "$src/go.mod" ] || {
  echo "setup: no Galène sources at $src; put the galene-1.1 release there or set TAMSELL_GALENE_SRC (README)"
  exit 1
}
cd "$src"
go mod download
go build -trimpath -o /dev/null .
