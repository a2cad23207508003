#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything from nothing and runs every test twice: in a Release build
# with GCC (what a packager builds), and in an AddressSanitizer + Undefined-
# BehaviorSanitizer build with Clang.  Both treat compiler warnings as errors,
# so the code is kept free of the warnings of both compilers.
#   tools/test.sh            both builds
#   tools/test.sh --quick    the Release build only
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
ctest_jobs=$(( jobs > 8 ? 8 : jobs ))

run_suite() {
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$ctest_jobs"
}

echo "== Release build (GCC) =="
run_suite "$root/build" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DKWGW_WERROR=ON
if [[ "${1:-}" != "--quick" ]]; then
  if ! command -v clang++ >/dev/null; then
    echo "tools/test.sh: the sanitizer build needs clang++ (and its sanitizer runtimes; .ci/run installs them)" >&2
    exit 1
  fi
  echo "== sanitizer build (Clang, ASan + UBSan) =="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DKWGW_SANITIZE=ON \
      -DKWGW_BENCH=OFF -DKWGW_WERROR=ON
fi
