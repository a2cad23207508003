#!/bin/sh
# SPDX-License-Identifier: MIT
# Lints manual pages with groff and every warning turned on: any output
# fails the test.  Without groff the test is skipped (status 77).
#   lint_manual_pages.sh PAGE...
set -u
if ! command -v groff >/dev/null 2>&1; then
  echo "SKIPPED: groff is not installed, the manual pages are not linted (apt-get install groff-base)"
  exit 77
fi
status=0
for page in "$@"; do
  if [ ! -f "$page" ]; then
    echo "FAILED: $page does not exist"
    status=1
    continue
  fi
  output=$(groff -man -ww -z "$page" 2>&1)
  code=$?
  if [ "$code" -ne 0 ] || [ -n "$output" ]; then
    echo "FAILED: $page"
    printf '%s\n' "$output"
    status=1
  fi
done
exit $status
