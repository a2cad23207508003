#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Moves sample files from one folder to another over a virtual null-modem,
# with each protocol in turn, and checks that every file arrived byte for
# byte; then runs commands on the receiving side and shows their statuses.
#
#   ZMODEM  kw -> gw   a text file, a few MB of binary data, an empty file
#   command kw -c      a command run by gw, its exit status returned to kw
#   YMODEM  kj -> gj   the same files
#   XMODEM  kf -> gf   one file (XMODEM pads it to whole 128-byte blocks)
#
# usage: tools/demo.sh BIN_DIR [nullmodem options...]
#   BIN_DIR            the build's bin directory (kw, gw and their links, nullmodem); nothing is built here
#   nullmodem options  passed on, e.g. -b 115200 to pace the line like a real one
# Exit status 0 only when every file arrived intact and every command gave
# the status it should.

set -u

if [ $# -lt 1 ] || [ ! -x "$1/kw" ] || [ ! -x "$1/gw" ] || [ ! -x "$1/nullmodem" ]; then
  echo "usage: $0 BIN_DIR [nullmodem options...]   (BIN_DIR must hold kw, gw, their links and nullmodem)" >&2
  exit 2
fi
bin=$(cd "$1" && pwd)
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/kwgw-demo.XXXXXX") || exit 2
cable_args=("$@")
cable_pid=
cleanup() {
  stop_cable
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

src="$work/src"
mkdir "$src"

# Sample files: text, binary (every byte value, then random data), empty.
printf 'The quick brown fox\njumps over the lazy dog.\n' > "$src/notes.txt"
i=0
while [ $i -lt 256 ]; do
  # shellcheck disable=SC2059
  printf "\\$(printf %03o $i)"
  i=$((i + 1))
done > "$work/values"
for r in 1 2 3 4 5 6 7 8; do cat "$work/values"; done > "$src/bytes.bin"
head -c 3000000 /dev/urandom >> "$src/bytes.bin"
: > "$src/empty"
files=(notes.txt bytes.bin empty)

limit=300
bad=0
sender_status=0
receiver_status=0

# A fresh cable for each run; its ends in end_a and end_b.
start_cable() {
  stop_cable
  rm -f "$work/cable"
  "$bin/nullmodem" "${cable_args[@]}" > "$work/cable" 2> "$work/cable.err" &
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
  echo "demo:   null-modem $end_a <-> $end_b"
}

stop_cable() {
  if [ -n "$cable_pid" ]; then
    kill "$cable_pid" 2>/dev/null
    wait "$cable_pid" 2>/dev/null
    cable_pid=
  fi
}

# run NAME SENDER_CMD... -- RECEIVER_CMD...: the receiver in its own folder
# $work/NAME, the sender in $src, each on its end of a fresh cable.
run() {
  local name=$1
  shift
  local dst="$work/$name"
  mkdir "$dst"
  local sender=()
  while [ "$1" != "--" ]; do sender+=("$1"); shift; done
  shift
  local receiver=("$@")
  start_cable
  (cd "$dst" && exec timeout "$limit" "${receiver[0]}" -P "$end_b" "${receiver[@]:1}" > "$work/$name.r.out" 2> "$work/$name.r.err") &
  local receiver_pid=$!
  sleep 0.2
  (cd "$src" && exec timeout "$limit" "${sender[0]}" -P "$end_a" "${sender[@]:1}" > "$work/$name.s.out" 2> "$work/$name.s.err")
  sender_status=$?
  wait "$receiver_pid"
  receiver_status=$?
  stop_cable
}

# check NAME FILE...: every file arrived in $work/NAME byte for byte.
check() {
  name=$1
  shift
  for f in "$@"; do
    if [ ! -f "$work/$name/$f" ]; then
      echo "demo:   $f missing at the receiver"
      bad=1
    elif ! cmp -s "$src/$f" "$work/$name/$f"; then
      echo "demo:   $f differs: $(cmp "$src/$f" "$work/$name/$f" 2>&1)"
      bad=1
    else
      echo "demo:   $f ok ($(wc -c < "$src/$f") bytes)"
    fi
  done
}

statuses() {
  echo "demo:   sender exited with $sender_status, receiver with $receiver_status"
  if [ "$sender_status" -ne "$1" ] || [ "$receiver_status" -ne 0 ]; then
    echo "demo:   expected $1 and 0"
    tail -c 1000 "$work/$2.s.err" | tr '\r' '\n' | tail -n 5 | sed 's/^/demo:   sender: /'
    tail -c 1000 "$work/$2.r.err" | tr '\r' '\n' | tail -n 5 | sed 's/^/demo:   receiver: /'
    bad=1
  fi
}

echo "demo: ZMODEM, kw -> gw"
run zmodem "$bin/kw" "${files[@]}" -- "$bin/gw"
statuses 0 zmodem
check zmodem "${files[@]}"

echo "demo: a command run on the receiving side: kw -c \"ls > listing.txt; exit 3\""
run command "$bin/kw" -c "ls > listing.txt; exit 3" -- "$bin/gw"
statuses 3 command
if [ -f "$work/command/listing.txt" ]; then
  echo "demo:   the receiving side's listing.txt was made by the command"
else
  echo "demo:   the command made no listing.txt"
  bad=1
fi

echo "demo: YMODEM, kj -> gj"
run ymodem "$bin/kj" "${files[@]}" -- "$bin/gj"
statuses 0 ymodem
check ymodem "${files[@]}"

echo "demo: XMODEM, kf -> gf"
run xmodem "$bin/kf" notes.txt -- "$bin/gf" notes.txt
statuses 0 xmodem
# XMODEM carries no length: the file arrives padded with ^Z to 128 bytes.
size=$(wc -c < "$src/notes.txt")
if [ -f "$work/xmodem/notes.txt" ] && [ "$(wc -c < "$work/xmodem/notes.txt")" -eq 128 ] &&
   head -c "$size" "$work/xmodem/notes.txt" | cmp -s - "$src/notes.txt"; then
  echo "demo:   notes.txt ok ($size bytes, padded to 128)"
else
  echo "demo:   notes.txt did not arrive as sent"
  bad=1
fi

if [ $bad -eq 0 ]; then
  echo "demo: SUCCESS - all files arrived intact, the command gave its status"
  exit 0
fi
echo "demo: FAILED"
exit 1
