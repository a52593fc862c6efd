#!/usr/bin/env bash
# Start-up cost of a command-line run: `quenlar --help` against a trivial static C++ program,
# measured by hyperfine in the same run. Prints both medians and their ratio (target below 1.5).
"$(cd "$(dirname "$0")/.." && pwd)/scripts/deps.sh" bench
source "$(dirname "$0")/prelude.sh"
cat > "$work/trivial.cpp" <<'CPP'
#include <cstdio>
int main() { std::fputs("hello\n", stdout); return 0; }
CPP
g++ -O2 -static -o "$work/trivial" "$work/trivial.cpp"
hyperfine -N --warmup 50 --runs 1000 --export-json "$work/h.json" \
  "$work/trivial" "$build/quenlar --help" >/dev/null
python3 - "$work/h.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
t, q = r[0]["median"], r[1]["median"]
print(f"trivial static C++ program: median {t*1e3:.3f} ms")
print(f"quenlar --help:             median {q*1e3:.3f} ms")
print(f"ratio quenlar/trivial: {q/t:.2f} (target < 1.5)")
PY
