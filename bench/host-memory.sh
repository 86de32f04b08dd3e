#!/usr/bin/env bash
# Linux program: see host-bench.mjs (memory). Uses build/host/tamsell unless TAMSELL_BUILD names
# another build folder. Needs Xvfb, dbus and python3-gi (scripts/setup installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
export TAMSELL_BUILD=${TAMSELL_BUILD:-$PWD/build}
timeout --kill-after=10 300 xvfb-run -a -s "-screen 0 1280x800x24" node bench/host-bench.mjs memory "$@"
