#!/bin/sh
# SPDX-License-Identifier: MIT
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#   fuzz/run.sh [seconds per target, default 60] [target...]
# Exits non-zero when a target finds a crash, a failed check or a run that
# takes more than 10 s (a hang: the scripted port never waits); the input
# that did it is left in the work directory printed below.
set -eu

seconds=${1:-60}
[ $# -gt 0 ] && shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KWGW_FUZZ_BUILD:-$source_dir/build-fuzz}
work_dir=$build_dir/fuzz-work

# Each target and the longest input it is given: a frame or a block, one
# block of file information, a command line, a whole session, or the
# records a session is made of (a sender's stream, a receiver's answers).
all_targets="zgethdr_fuzz:4096 zrdata_fuzz:4096 files_fuzz:1100 blocks_fuzz:8192 cmdline_fuzz:1024 zreceive_fuzz:16384 zsend_fuzz:8192 zstream_fuzz:1024 zpassover_fuzz:2048"
targets=${*:-$(for t in $all_targets; do printf '%s ' "${t%%:*}"; done)}

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKWGW_FUZZ=ON -DBUILD_TESTING=OFF -DKWGW_BENCH=OFF -DKWGW_WERROR=ON >/dev/null
# shellcheck disable=SC2086
ninja -C "$build_dir" $targets

status=0
for target in $targets; do
  max_len=4096
  for t in $all_targets; do
    [ "${t%%:*}" = "$target" ] && max_len=${t#*:}
  done
  corpus=$work_dir/$target/corpus
  artifacts=$work_dir/$target/artifacts/
  mkdir -p "$corpus" "$artifacts"
  seeds=$source_dir/fuzz/corpus/$target
  [ -d "$seeds" ] || seeds=
  echo "== $target: $seconds s"
  # The seed corpus stays untouched; new inputs go to the work corpus.
  # shellcheck disable=SC2086
  if "$build_dir/bin/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" $seeds \
      >"$work_dir/$target/log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added)' \
      "$work_dir/$target/log" || true
    grep -E '^#[0-9]+[[:space:]]+DONE' "$work_dir/$target/log" || true
  else
    status=1
    echo "$target FAILED; log: $work_dir/$target/log; inputs: $artifacts"
    tail -n 30 "$work_dir/$target/log"
  fi
done
exit $status
