#!/bin/sh
# SPDX-License-Identifier: MIT
# Lints the .deb that CPack makes of a build tree with lintian, as the
# Debian archive lints a package: no error and no warning may show.  The
# informational tags are shown, not counted (what is left and why: the
# README's Install section).
#   lintian.sh CPACK BUILD_DIR WORK_DIR
# Without lintian, or dpkg-deb and dpkg-shlibdeps for the .deb itself, the
# test is skipped (77).
set -eu
cpack=$1 build=$2 work=$3

for tool in lintian dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (apt-get install --no-install-recommends lintian dpkg-dev)"
    exit 77
  fi
done

. "$(dirname "$0")/checks.sh"

rm -rf "$work"
mkdir -p "$work"
run_logged "$work/cpack.log" cpack "$cpack" -G DEB -B "$work" --config "$build/CPackConfig.cmake"
deb=$(ls "$work"/*.deb)

# Status 0 or 1 (tags of its failing level found) is a lint that ran; more
# is lintian's own failure.
status=0
lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || status=$?
cat "$work/lintian.txt"
[ "$status" -le 1 ] || fail "lintian itself failed with status $status"
grep -q '^[EW]: ' "$work/lintian.txt" && fail "lintian shows errors or warnings"

if [ "$failures" -ne 0 ]; then
  echo "package and lint left in $work"
  exit 1
fi
rm -rf "$work"
echo "lintian: no error, no warning ($(lintian --version))"
