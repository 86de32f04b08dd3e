# shellcheck shell=bash
# The common frame of a browser suite on the local stack (tests/ci/80-conference-e2e.sh,
# 85-call-e2e.sh), sourced after `set -euo pipefail` with TAMSELL_REPO and TAMSELL_BUILD set
# (TAMSELL_STACK_DIR and TAMSELL_NETNS choose a stack of one's own). A stack the suite
# started goes down at the end; one that was already up stays up.
#   stack_up PAGES       brings the stack up; $pages is its test pages folder, and
#                        $pages/PAGES (the suite's pages) is removed at the end
#   key NAME             a value `scripts/stack up` printed
#   remove_at_exit PATH  one more thing to remove at the end
#   run_vitest SECONDS CONFIG [NAME=VALUE...]
#                        the suite's vitest run inside the namespace, with that environment
cd "$TAMSELL_REPO" || exit 1
export TAMSELL_BUILD

keys=
pages=
started_stack=no
suite_leftovers=()

remove_at_exit() { suite_leftovers+=("$@"); }

suite_cleanup() {
  local status=$?
  if [ ${#suite_leftovers[@]} -gt 0 ]; then rm -rf "${suite_leftovers[@]}"; fi
  if [ "$started_stack" = yes ]; then scripts/stack down >/dev/null 2>&1 || true; fi
  exit "$status"
}
trap suite_cleanup EXIT

key() { sed -n "s/^$1=//p" <<<"$keys"; }

stack_up() {
  scripts/stack status >/dev/null 2>&1 || started_stack=yes
  keys=$(scripts/stack up)
  pages=$(key test_pages_dir)
  [ -n "$pages" ] || { echo "scripts/stack up printed no test_pages_dir"; exit 1; }
  remove_at_exit "$pages/$1"
}

run_vitest() {
  local seconds=$1 config=$2; shift 2
  timeout "$seconds" scripts/stack exec env "$@" npx vitest run --config "$config"
}
