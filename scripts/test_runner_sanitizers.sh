#!/usr/bin/env bash
# Builds the host and unit tests under ThreadSanitizer (build-tsan) and runs the tests whose code
# spreads over threads: the command runner (lanes, order, cancel, time-outs, closing, the
# child-process path, the stress test), the single-instance listener, the JSON validate pass and
# worker helper, and the line engines. Tests are chosen by name pattern; a pattern that matches
# no test fails the run, so a renamed test cannot drop out unnoticed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tsan"
jobs=${QUENLAR_JOBS:-$(nproc)}
runner_patterns=(Runner*)
gate_patterns=(ActivationListener.* SingleInstanceGate.AStartCounts*)
# The line engines split large inputs over worker threads; the oracle's large texts take that path
# (the bucket-sort table is left out: over a minute and a half under this sanitizer).
unit_patterns=(JsonValidateFast.* Workers.* LinesOracle.* LinesStream.*)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLAR_SANITIZE=thread -DQUENLAR_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target host_tests runner_child_helper unit_tests

# run_matching PROGRAM PATTERN...: every pattern must name at least one test.
run_matching() {
  local program=$1
  shift
  local pattern count total=0
  for pattern in "$@"; do
    count=$("$program" --gtest_list_tests --gtest_filter="$pattern" | grep -c '^  ' || true)
    if [ "$count" -eq 0 ]; then
      echo "no test in $(basename "$program") matches $pattern" >&2
      return 1
    fi
    total=$((total + count))
  done
  echo "$(basename "$program"): $total tests ($*)"
  "$program" --gtest_filter="$(IFS=:; echo "$*")" --gtest_brief=1
}

# second_deadlock_stack: a lock-order report names both acquisitions; halt_on_error makes any
# report fail the run even when the test itself passed.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
run_matching "$build/tests/host_tests" "${runner_patterns[@]}"
# The gate's tests fork starts while the listener's thread runs; a child inherits the parent's
# thread list, and its exit would report those threads as leaked.
TSAN_OPTIONS="$TSAN_OPTIONS report_thread_leaks=0" \
  run_matching "$build/tests/host_tests" "${gate_patterns[@]}"
run_matching "$build/tests/unit_tests" "${unit_patterns[@]}"
