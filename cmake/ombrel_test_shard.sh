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
tracer_retried=0
while [ -n "$cases" ]; do
  "$program" "--gtest_filter=$cases" 2>&1 | tee "$log"
  code=${PIPESTATUS[0]}
  # GoogleTest's closing summary: the run ended on its own (a leak report may still follow).
  if grep -q '^\[==========\] [0-9]* tests\? from .* ran\.' "$log"; then
    # LeakSanitizer's own tracer now and then crashes at exit, on a loaded machine, before it has looked
    # at anything: that is no leak and no failed case, so the same cases run once more.
    if [ "$code" -ne 0 ] && [ "$tracer_retried" -eq 0 ] && grep -q '^Tracer caught signal' "$log" &&
      grep -q 'LeakSanitizer has encountered a fatal error' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
      echo "ombrel-test-shard: the leak checker's tracer crashed at exit; the cases run once more"
      tracer_retried=1
      continue
    fi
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
