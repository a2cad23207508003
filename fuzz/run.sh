#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time.
#   fuzz/run.sh [seconds per target, default 60]
# Exits non-zero when a target finds a crash or a failed check; the input
# that did it is left in the work directory printed below.
set -eu

seconds=${1:-60}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KWGW_FUZZ_BUILD:-$source_dir/build-fuzz}
work_dir=$build_dir/fuzz-work

cmake -S "$source_dir" -B "$build_dir" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKWGW_FUZZ=ON -DBUILD_TESTING=OFF -DKWGW_BENCH=OFF -DKWGW_WERROR=ON >/dev/null
ninja -C "$build_dir" zgethdr_fuzz zrdata_fuzz

status=0
for target in zgethdr_fuzz zrdata_fuzz; do
  corpus=$work_dir/$target/corpus
  artifacts=$work_dir/$target/artifacts/
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: $seconds s"
  # The seed corpus stays untouched; new inputs go to the work corpus.
  if "$build_dir/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$corpus" "$source_dir/fuzz/corpus/$target" \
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
