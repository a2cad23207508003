# SPDX-License-Identifier: MIT
# What the packaging checks share, sourced by each: a count of failures and
# a step whose output is shown only when it fails.

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# run_logged LOG WHAT COMMAND...: runs COMMAND with its output in LOG; when
# it fails, shows LOG and ends the script with status 1.
run_logged() {
  log=$1 what=$2
  shift 2
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "FAILED: $what"
    exit 1
  fi
}
