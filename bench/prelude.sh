# The common start of the benchmark scripts, sourced by each: strict mode, the source root, a
# Release build of quenlar and the named targets (in BUILD_DIR, default build-bench), the
# executable's path and a work folder removed at exit.
# Usage: source "$(dirname "$0")/prelude.sh" [target...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUENLAR_BENCH=ON \
  -DQUENLAR_TESTS=OFF -DQUENLAR_WINDOW=OFF >/dev/null
cmake --build "$build" --target quenlar "$@" >/dev/null
quenlar="$build/quenlar"
work="$(mktemp -d "${TMPDIR:-/tmp}/quenlar-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
