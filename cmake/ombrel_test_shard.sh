#!/usr/bin/env bash
# ombrel_test_shard.sh <test program> <case:case:...>: runs the cases in one GoogleTest process. When
# the process dies inside a case (a sanitizer report, a crash), that case is named as failed and the
# cases it did not reach run in a new process, so one crash hides no other case's result.
set -u
program=$1
cases=$2
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
while [ -n "$cases" ]; do
  "$program" "--gtest_filter=$cases" 2>&1 | tee "$log"
  code=${PIPESTATUS[0]}
  # GoogleTest's closing summary: the run ended on its own (a leak report may still follow).
  if grep -q '^\[==========\] [0-9]* tests\? from .* ran\.' "$log"; then
    [ "$code" -eq 0 ] || status=$code
    break
  fi
  status=$code
  [ "$status" -ne 0 ] || status=1
  stopped=$(sed -n 's/^\[ RUN      \] \([^ ]*\).*/\1/p' "$log" | tail -n 1)
  if [ -z "$stopped" ]; then
    echo "ombrel-test-shard: $(basename "$program") ended before its first case (status $code)"
    break
  fi
  echo "ombrel-test-shard: $stopped ended the process (status $code)"
  # Every case that began has its verdict; the rest run again.
  begun=$(sed -n 's/^\[ RUN      \] \([^ ]*\).*/\1/p' "$log")
  cases=$(tr ':' '\n' <<<"$cases" | grep -vxF -f <(printf '%s\n' "$begun") | paste -sd: -)
done
exit "$status"
