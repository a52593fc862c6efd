#!/usr/bin/env bash
# Builds the toolbox and starts it: with no arguments the window opens; arguments are passed on
# (a first argument that starts with - or / runs the command line).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" build
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target quenlar
exec "$root/build/quenlar" "$@"
