#!/usr/bin/env bash
# C++ unit and component tests of the Linux build (host core, posix platform, service).
set -euo pipefail
cd "$TAMSELL_REPO"
ctest --test-dir "$TAMSELL_BUILD" --output-on-failure --parallel "$(nproc)" --no-tests=error
