#!/usr/bin/env bash
# Builds the Debian package: build/quenlar_<version>-1_<arch>.deb. Install it with
# `sudo apt install ./build/quenlar_*.deb`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh" package
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target package
