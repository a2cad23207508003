#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Records what each program writes on the line for a fixed set of transfers
# through the null-modem, so that two builds can be compared byte for byte:
#
#   tools/wire_traces.sh BIN_DIR OUT_DIR        record into OUT_DIR
#   tools/wire_traces.sh --compare DIR_A DIR_B  compare two recordings
#
# Every run uses the same files (fixed content, times and modes), starts the
# sender first and the receiver a moment later, and leaves one trace per
# direction: OUT_DIR/NAME.ab (sender to receiver) and OUT_DIR/NAME.ba.
# The runs: ZMODEM kw -> gw (a data file, a batch, -o, -e, -w, -l, a resume),
# YMODEM kj -> gj, XMODEM kf -> gf.  Extra sender options for every ZMODEM
# run may be given in KW_EXTRA (for instance to compare a new option).
set -u

if [ "${1:-}" = "--compare" ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --compare DIR_A DIR_B" >&2; exit 2; }
  status=0
  for f in "$2"/*.ab "$2"/*.ba; do
    name=$(basename "$f")
    if [ ! -f "$3/$name" ]; then
      echo "$name: missing in $3"; status=1
    elif cmp -s "$f" "$3/$name"; then
      echo "$name: identical ($(wc -c < "$f") bytes)"
    else
      echo "$name: DIFFERS: $(cmp "$f" "$3/$name" 2>&1 | head -n 1)"; status=1
    fi
  done
  exit $status
fi

if [ $# -ne 2 ] || [ ! -x "$1/kw" ] || [ ! -x "$1/nullmodem" ]; then
  echo "usage: $0 BIN_DIR OUT_DIR   or   $0 --compare DIR_A DIR_B" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kwgw-traces.XXXXXX") || exit 2
cable_pid=
trap 'stop_cable; rm -rf "$work"' EXIT

src="$work/src"
mkdir "$src"
# Fixed content: a text file, a binary file with every byte value and a
# stretch of pseudo-random data, an empty file.
perl -e 'print "line $_ of the text file\n" for 1..400' > "$src/notes.txt"
perl -e 'print map { chr } 0..255 for 1..8; srand(7); print map { chr(int(rand(256))) } 1..200000' > "$src/data.bin"
: > "$src/empty"
for f in "$src"/*; do
  chmod 644 "$f"
  touch -d '2021-03-04 05:06:07 UTC' "$f"
done

stop_cable() {
  if [ -n "$cable_pid" ]; then
    kill "$cable_pid" 2>/dev/null
    wait "$cable_pid" 2>/dev/null
    cable_pid=
  fi
}

# run NAME [setup] SENDER... -- RECEIVER...
run() {
  local name=$1
  shift
  local dst="$work/$name"
  mkdir -p "$dst"
  local sender=()
  while [ "$1" != "--" ]; do sender+=("$1"); shift; done
  shift
  "$bin/nullmodem" -T "$out/$name" > "$work/cable" 2>/dev/null &
  cable_pid=$!
  local tries=0
  while [ "$(wc -l < "$work/cable" 2>/dev/null || echo 0)" -lt 2 ] && [ $tries -lt 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
  local a b
  a=$(sed -n 1p "$work/cable")
  b=$(sed -n 2p "$work/cable")
  (cd "$src" && exec timeout 120 "${sender[0]}" -P "$a" "${sender[@]:1}" > "$work/$name.s.out" 2> "$work/$name.s.err") &
  local sender_pid=$!
  sleep 0.3
  (cd "$dst" && exec timeout 120 "$1" -P "$b" "${@:2}" > "$work/$name.r.out" 2> "$work/$name.r.err")
  local rs=$?
  wait "$sender_pid"
  local ss=$?
  sleep 0.2
  stop_cable
  echo "$name: sender $ss, receiver $rs"
}

extra=(${KW_EXTRA:-})
run zmodem "$bin/kw" "${extra[@]}" data.bin -- "$bin/gw"
run batch "$bin/kw" "${extra[@]}" notes.txt data.bin empty -- "$bin/gw"
run crc16 "$bin/kw" "${extra[@]}" -o data.bin -- "$bin/gw"
run escape "$bin/kw" "${extra[@]}" -e data.bin -- "$bin/gw"
run window "$bin/kw" "${extra[@]}" -w 4096 data.bin -- "$bin/gw"
run framelen "$bin/kw" "${extra[@]}" -l 512 data.bin -- "$bin/gw"
mkdir -p "$work/resume"
head -c 70000 "$src/data.bin" > "$work/resume/data.bin"
run resume "$bin/kw" "${extra[@]}" -r data.bin -- "$bin/gw"
run ymodem "$bin/kj" notes.txt data.bin empty -- "$bin/gj"
run xmodem "$bin/kf" notes.txt -- "$bin/gf" notes.txt
for d in zmodem batch crc16 escape window framelen resume ymodem; do
  for f in "$src"/*; do
    n=$(basename "$f")
    if [ -f "$work/$d/$n" ] && ! cmp -s "$f" "$work/$d/$n"; then echo "$d: $n DIFFERS at the receiver"; fi
  done
done
