#!/bin/sh
# Sends a few sample files with kj to gj over the virtual null-modem and
# checks that every file arrived byte for byte.
#
# usage: tools/demo.sh BIN_DIR [nullmodem options...]
#   BIN_DIR            the build's bin directory (kj, gj, nullmodem); nothing is built here
#   nullmodem options  passed on, e.g. -b 115200 to pace the line like a real one
# Exit status 0 only when every file arrived intact.

set -u

if [ $# -lt 1 ] || [ ! -x "$1/kj" ] || [ ! -x "$1/gj" ] || [ ! -x "$1/nullmodem" ]; then
  echo "usage: $0 BIN_DIR [nullmodem options...]   (BIN_DIR must hold kj, gj and nullmodem)" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/kwgw-demo.XXXXXX") || exit 2
cable_pid=
cleanup() {
  if [ -n "$cable_pid" ]; then
    kill "$cable_pid" 2>/dev/null
    wait "$cable_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

src="$work/src"
dst="$work/dst"
mkdir "$src" "$dst"

# Sample files: text, binary (every byte value, then random data), empty.
printf 'The quick brown fox\njumps over the lazy dog.\n' > "$src/notes.txt"
i=0
while [ $i -lt 256 ]; do
  # shellcheck disable=SC2059
  printf "\\$(printf %03o $i)"
  i=$((i + 1))
done > "$work/values"
for r in 1 2 3 4 5 6 7 8; do cat "$work/values"; done > "$src/bytes.bin"
head -c 70000 /dev/urandom >> "$src/bytes.bin"
: > "$src/empty"
files="notes.txt bytes.bin empty"

"$bin/nullmodem" "$@" > "$work/cable" 2> "$work/cable.err" &
cable_pid=$!
end_a=
end_b=
tries=0
while [ $tries -lt 100 ]; do
  # Both lines come from one look at the file: the cable may be writing it.
  if [ -f "$work/cable" ] && [ "$(wc -l < "$work/cable" 2>/dev/null)" -ge 2 ] 2>/dev/null; then
    end_a=$(sed -n 1p "$work/cable")
    end_b=$(sed -n 2p "$work/cable")
    break
  fi
  sleep 0.05
  tries=$((tries + 1))
done
if [ -z "$end_b" ]; then
  echo "demo: FAILED - the null-modem did not start" >&2
  cat "$work/cable.err" >&2
  exit 1
fi
echo "demo: null-modem $end_a <-> $end_b"

limit=300
(cd "$dst" && exec timeout "$limit" "$bin/gj" -P "$end_b" > "$work/gj.out" 2> "$work/gj.err") &
gj_pid=$!
sleep 0.2
# shellcheck disable=SC2086
(cd "$src" && exec timeout "$limit" "$bin/kj" -P "$end_a" $files > "$work/kj.out" 2> "$work/kj.err") &
kj_pid=$!
wait "$kj_pid"
kj_status=$?
wait "$gj_pid"
gj_status=$?
echo "demo: kj exited with $kj_status, gj exited with $gj_status"

bad=0
for f in $files; do
  if [ ! -f "$dst/$f" ]; then
    echo "demo: $f missing at the receiver"
    bad=1
  elif ! cmp -s "$src/$f" "$dst/$f"; then
    echo "demo: $f differs: $(cmp "$src/$f" "$dst/$f" 2>&1)"
    bad=1
  else
    echo "demo: $f ok ($(wc -c < "$src/$f") bytes)"
  fi
done

if [ $bad -eq 0 ] && [ $kj_status -eq 0 ] && [ $gj_status -eq 0 ]; then
  echo "demo: SUCCESS - all files arrived intact"
  exit 0
fi
echo "demo: FAILED - see the programs' messages below"
echo "--- kj:"; tail -c 2000 "$work/kj.err"
echo "--- gj:"; tail -c 2000 "$work/gj.err"
exit 1
