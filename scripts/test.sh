#!/usr/bin/env bash
# Builds everything and runs every test: unit and case-table tests (release build, then again under
# AddressSanitizer + UndefinedBehaviorSanitizer), the threaded tests under ThreadSanitizer, the
# window tests under Xvfb, the command-line tests against the Windows build under Wine, and a
# bounded libFuzzer run of every fuzz target. Prints each step's time, then one closing line
# "N passed, N failed".
# QUENLAR_JOBS (default: every processor) and QUENLAR_FUZZ_SECONDS (default 20) tune it.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" test || exit 1
jobs=${QUENLAR_JOBS:-$(nproc)}  # the build and test parallelism; the machine may be shared
fuzz_seconds=${QUENLAR_FUZZ_SECONDS:-20}
passed=0
failed=0
failures=()
times=()  # "seconds name" of each step, printed at the end so that a slow step shows
timed=1   # 0 for steps that only read what ran before them

step() {  # step NAME COMMAND...
  local name=$1 start=$SECONDS
  shift
  echo "=== $name"
  local ok=0
  "$@" || ok=$?
  [ "$timed" = 0 ] || times+=("$(printf '%6d s  %s' $((SECONDS - start)) "$name")")
  if [ "$ok" -eq 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== FAILED: $name"
  fi
}

configure_build() {  # configure_build DIR CMAKE-ARGS...
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir" -j "$jobs"
}

release="$root/build"
step "release build" configure_build "$release" -DCMAKE_BUILD_TYPE=Release
step "unit and case tests" ctest --test-dir "$release" -j "$jobs" --output-on-failure -LE window

asan="$root/build-asan"
step "sanitizer build" configure_build "$asan" -DCMAKE_BUILD_TYPE=Debug \
  -DQUENLAR_SANITIZE=address,undefined -DQUENLAR_WINDOW=OFF
step "unit and case tests under ASan+UBSan" \
  env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan" -j "$jobs" --output-on-failure -LE window

# Steps that cannot run (a missing script, tool or test) fail; none is skipped in silence.
step "threaded tests under ThreadSanitizer" "$root/scripts/test_runner_sanitizers.sh"

# Each window and page test has its own display and user folders, so they run side by side: half
# as many as there are processors (each drives a window and its web process), within $jobs.
window_jobs=$(($(nproc) / 2))
[ "$window_jobs" -le "$jobs" ] || window_jobs=$jobs
[ "$window_jobs" -ge 1 ] || window_jobs=1
step "window tests under Xvfb ($window_jobs at a time)" \
  ctest --test-dir "$release" --output-on-failure --no-tests=error -L window -j "$window_jobs"

# The Debian package of the release build: its validators, then the command line and a window run
# from where it unpacks.
step "Debian package, validated and run from its install tree" "$root/packaging/check_package.sh" "$release"

# The Windows build from the same sources, its command line checked by the same case tables
# under Wine.
win="$root/build-win"
# QUENLAR_TESTS builds the Windows side's own tests: the host's portable unit tests and the probe
# of the Win32 backend.
step "Windows build (MinGW-w64)" configure_build "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DQUENLAR_TESTS=ON
# Under Wine only the tests that start the executable (through the command-line harness) mean
# anything; the rest would run natively a second time.
exe_tests() {
  awk '
    /^TEST(_F)?\(/ {
      name = $0; sub(/^TEST(_F)?\( */, "", name); sub(/\).*/, "", name); gsub(/ /, "", name)
      sub(/,/, ".", name); starts = 0; next
    }
    name != "" && /harness::(RunQuenlar|ExpectCliCases)\(/ { starts = 1 }
    name != "" && /^}/ { if (starts) print name; name = "" }
  ' "$root"/tests/*_test.cpp
}
cli_tables=$(exe_tests | paste -sd: -)
cli_count=$(exe_tests | wc -l)
# The same tests as the test program knows them: a renamed or vanished one fails the step.
listed_count=$("$release/tests/unit_tests" --gtest_list_tests --gtest_filter="${cli_tables:-none}" \
  2>/dev/null | grep -c '^  ')
wine_table_step() {
  echo "$cli_count tests start the executable; $listed_count of them found in unit_tests"
  [ "$cli_count" -gt 0 ] && [ "$listed_count" -eq "$cli_count" ] || return 1
  [ -x /usr/lib/wine/wine64 ] || { echo "wine64 is missing"; return 1; }
  env QUENLAR_TEST_LAUNCHER=/usr/lib/wine/wine64 QUENLAR_TEST_EXE="$win/Quenlar.exe" \
    "$release/tests/unit_tests" --gtest_filter="$cli_tables"
}
# A prefix of our own, made before the first row: its first start takes seconds and may not run
# the program it was started for.
export WINEPREFIX="$win/wine" WINEDEBUG=-all
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w >/dev/null 2>&1
# One server for every row: left alone it shuts down 3 s after its last program, and a row that
# starts just then can find no server to talk to.
/usr/lib/wine/wineserver -p >/dev/null 2>&1
step "command-line tests ($cli_count) against the Windows build under Wine" wine_table_step
# Symbolic links cannot be made under Wine, and the page scheme serves the GTK build only.
step "host unit tests of the Windows build under Wine" /usr/lib/wine/wine64 \
  "$win/tests/wine/host_tests_win.exe" --gtest_filter=-PageScheme.AnswersOnlyFilesInsideTheFolder
/usr/lib/wine/wineserver -k >/dev/null 2>&1
# The window host of the Windows build up to the web view (Wine has no WebView2 runtime).
# A bound on the whole step (it takes under a minute): a dialog that never answers fails the step
# instead of holding the run until CI gives up on it.
step "window host of the Windows build under Wine" timeout --kill-after=30 900 bash "$root/tests/wine/win_host_test.sh" \
  "$win/Quenlar.exe" "$win/tests/wine/win_host_probe.exe" "$win/tests/wine/fake_runtime/WebView2Loader.dll"

fuzz="$root/build-fuzz"
step "fuzz build" env CC=clang CXX=clang++ bash -c "cmake -S '$root' -B '$fuzz' -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENLAR_FUZZ=ON -DQUENLAR_TESTS=OFF -DQUENLAR_WINDOW=OFF \
  -DQUENLAR_SANITIZE=address,undefined >/dev/null && cmake --build '$fuzz' -j $jobs --target \
  $(cd "$root/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//' | tr '\n' ' ')"
# The fuzz targets run side by side, each for the same wall-clock time.
fuzz_start=$SECONDS
fuzz_logs=$(mktemp -d)
fuzz_pids=()
fuzz_names=()
for target in "$fuzz"/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$root/fuzz/corpus/${name%_fuzz}"
  work="$fuzz_logs/$name.corpus"
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  "$target" -max_total_time="$fuzz_seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" >"$fuzz_logs/$name.log" 2>&1 &
  fuzz_pids+=($!)
  fuzz_names+=("$name")
done
timed=0  # the runs' time is the one below
for i in "${!fuzz_pids[@]}"; do
  name=${fuzz_names[$i]}
  if wait "${fuzz_pids[$i]}"; then
    step "fuzz $name (${fuzz_seconds}s)" grep -m1 '^Done' "$fuzz_logs/$name.log"
  else
    step "fuzz $name (${fuzz_seconds}s)" bash -c "tail -n 60 '$fuzz_logs/$name.log'; false"
  fi
done
rm -rf "$fuzz_logs"
timed=1
[ ${#fuzz_names[@]} -gt 0 ] || step "fuzz targets built" false
times+=("$(printf '%6d s  %s' $((SECONDS - fuzz_start)) "fuzz runs, side by side")")

echo
echo "time of each step:"
for t in "${times[@]}"; do echo "$t"; done
echo "total: $SECONDS s"
echo
for f in "${failures[@]}"; do echo "failed: $f"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
