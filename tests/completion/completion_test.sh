#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion of the six names, run as bash runs it: for each case
# the words typed so far, the function the script registered for the name,
# and what it offers (COMPREPLY, sorted, one a line).
#   completion_test.sh SCRIPT
set -u
script=$1
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/kwgw-completion.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/dir" "$work/dir/sub"
touch "$work/file.bin" "$work/dir/inner.txt"
cd "$work" || exit 1

# shellcheck source=/dev/null
. "$script"

# offers "WORDS TYPED" : the completion of the last word, sorted, one a line.
offers() {
  read -r -a COMP_WORDS <<<"$1"
  COMP_CWORD=${#COMP_WORDS[@]}
  if [[ $1 == *' ' ]]; then COMP_WORDS+=(''); else COMP_CWORD=$((COMP_CWORD - 1)); fi
  local fn
  fn=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  if [ -z "$fn" ]; then
    echo "(no completion for ${COMP_WORDS[0]})"
    return
  fi
  COMPREPLY=()
  "$fn" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect "WORDS TYPED" "EXPECTED, one a line"
expect() {
  local got
  got=$(offers "$1")
  if [ "$got" != "$2" ]; then
    echo "FAIL: '$1' offers:"
    echo "$got" | sed 's/^/    /'
    echo "  expected:"
    echo "$2" | sed 's/^/    /'
    failures=$((failures + 1))
  fi
}

# contains "WORDS TYPED" WORD...: each WORD is among the offers.
contains() {
  local typed=$1 got w
  shift
  got=$(offers "$typed")
  for w in "$@"; do
    grep -qxF -e "$w" <<<"$got" || { echo "FAIL: '$typed' does not offer $w (offers: $(echo "$got" | tr '\n' ' '))"; failures=$((failures + 1)); }
  done
}

# lacks "WORDS TYPED" WORD...: no WORD is among the offers.
lacks() {
  local typed=$1 got w
  shift
  got=$(offers "$typed")
  for w in "$@"; do
    if grep -qxF -e "$w" <<<"$got"; then echo "FAIL: '$typed' offers $w"; failures=$((failures + 1)); fi
  done
}

for name in kw kj kf gw gj gf; do
  contains "$name -" -P -B -t -v --help --version
done
# Each name's own options, and not the others'.
contains "kw -" -c -i -w -L -l -S -r
contains "kw --" --recursive
lacks "kf --" --recursive
contains "gw --" --create-dirs --output-dir
contains "gw -" -y -R -D -w
lacks "gw -" -c -i -S
lacks "gf --" --create-dirs
contains "gf -" -c
# Values: a port, a rate, a directory; nothing for a command or a number.
contains "kw -P " - 1
contains "gw -vP " -
expect "kw -P /dev/nul" "/dev/null"
expect "kw -B 1152" "115200"
expect "gw --output-dir " "dir"
expect "gw --output-dir di" "dir"
expect "kw -c " ""
expect "kw -w " ""
expect "gw -t " ""
# File names where a file goes: the files to send, gf's name; gw and gj
# take none.
expect "kw fi" "file.bin"
expect "kw -a dir/" "dir/inner.txt
dir/sub"
expect "kj " "dir
file.bin"
expect "gf fi" "file.bin"
expect "gw fi" ""
expect "gj " ""
# --output-dir's value is a directory, not a file.
lacks "gw --output-dir " file.bin

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "bash completion: every case offers what it should"
