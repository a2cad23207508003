#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds everything from nothing and runs every test twice: in a Release build
# (what a packager builds), and in an AddressSanitizer + UndefinedBehavior-
# Sanitizer build.  Both treat compiler warnings as errors.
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

echo "== Release build =="
run_suite "$root/build" -DCMAKE_BUILD_TYPE=Release -DKWGW_WERROR=ON
if [[ "${1:-}" != "--quick" ]]; then
  echo "== sanitizer build (ASan + UBSan) =="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKWGW_SANITIZE=ON -DKWGW_BENCH=OFF -DKWGW_WERROR=ON
fi
