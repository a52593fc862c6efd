#!/usr/bin/env bash
# Builds the host and unit tests under ThreadSanitizer (build-tsan) and runs the command runner's
# tests there (lanes, order, cancel, time-outs, closing, the child-process path and the stress
# test), and the JSON validate pass, which spreads large inputs over threads.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-tsan"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUENLAR_SANITIZE=thread -DQUENLAR_WINDOW=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target host_tests runner_child_helper unit_tests
# second_deadlock_stack: a lock-order report names both acquisitions; halt_on_error makes any
# report fail the run even when the test itself passed.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
"$build/tests/host_tests" --gtest_filter='Runner*' --gtest_brief=1
"$build/tests/unit_tests" --gtest_filter='JsonValidateFast.GeneratedDocumentsAreAccepted:JsonValidateFast.LargeDocumentOverThreads:JsonValidateFast.DeepNesting' --gtest_brief=1
