# The files each formatter and linter owns, from git's list (tracked and new, not ignored).
# Sourced; fills cpp_files, web_files and go_files.
cpp_files=()
web_files=()
go_files=()

classify() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    case "$f" in
      host/*.cpp | host/*.h | server/*.cpp | server/*.h) cpp_files+=("$f") ;;
      *.ts | *.vue | *.mjs | *.js) web_files+=("$f") ;;
      stack/conference/*.go | bench/load/*.go) go_files+=("$f") ;;
    esac
  done
}

all_files() {
  local listed
  mapfile -t listed < <(git ls-files --cached --others --exclude-standard)
  classify "${listed[@]}"
}

select_files() { classify "$@"; }
