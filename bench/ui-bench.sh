#!/usr/bin/env bash
# Figures of the user interface on the local stack (see ui-bench.mjs): builds the front end
# for the stack into its test pages, then measures inside the stack's namespace.
#   bench/ui-bench.sh [payload|first|callcpu]...
set -euo pipefail
# shellcheck source=bench/lib/bench-stack.sh
source "$(dirname "$0")/lib/bench-stack.sh"

stack_up ui-bench
build_ui_pages "$pages/ui-bench" "$(key origin)" "$(key turn_host)" /ui-bench/
timeout --kill-after=10 600 scripts/stack exec env TAMSELL_UI_PAGES=ui-bench node bench/ui-bench.mjs "$@"
