#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that every C++ source in the tree is laid out as .clang-format says
# (clang-format 14, the version the layout was made with).  Lists the files
# that differ and fails; `tools/check_format.sh --fix` reformats them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "check_format.sh: clang-format is missing" >&2; exit 2; }
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f"
    bad=1
  fi
done
if ((bad)); then
  echo "check_format.sh: $(clang-format --version): run tools/check_format.sh --fix" >&2
  exit 1
fi
echo "check_format.sh: ${#files[@]} files formatted"
