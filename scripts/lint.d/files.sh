# shellcheck shell=bash
# The files each formatter and linter owns, from git's list (tracked and new, not ignored).
# Sourced; fills cpp_files, web_files, go_files and sh_files.
cpp_files=()
web_files=()
go_files=()
sh_files=()

is_shell_script() {
  local first
  IFS= read -r first <"$1" || true
  [[ $first =~ ^\#!(/usr/bin/env\ |/bin/|/usr/bin/)(ba)?sh([[:space:]]|$) ]]
}

classify() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    case "$f" in
      host/*.cpp | host/*.h | server/*.cpp | server/*.h) cpp_files+=("$f") ;;
      *.ts | *.vue | *.mjs | *.js) web_files+=("$f") ;;
      bench/load/*.go) go_files+=("$f") ;;
      *.sh) sh_files+=("$f") ;;
      *)
        # Scripts without an extension (scripts/*, package maintainer scripts) by their first line.
        [[ ${f##*/} == *.* ]] || ! is_shell_script "$f" || sh_files+=("$f") ;;
    esac
  done
}

all_files() {
  local listed
  mapfile -t listed < <(git ls-files --cached --others --exclude-standard)
  classify "${listed[@]}"
}

select_files() { classify "$@"; }
