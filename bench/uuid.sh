#!/usr/bin/env bash
# `quenlar --uuid 10000` against Python's uuid4 loop, measured by hyperfine in the same run.
# Prints both medians and the ratio (target: quenlar at least 4x faster). Python is called by its
# real interpreter path, not through a version-manager shim, so its start-up is not inflated.
source "$(dirname "$0")/prelude.sh"
python="$(python3 -c 'import sys; print(sys.executable)')"
peer="import uuid; print(\"\\n\".join(str(uuid.uuid4()) for _ in range(10000)))"

# Both sides must print 10,000 version-4 UUIDs.
"$build/quenlar" --uuid 10000 >"$work/q.txt"
"$python" -c "$peer" >"$work/p.txt"
"$python" - "$work/q.txt" "$work/p.txt" <<'PY'
import re, sys
shape = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")
for path in sys.argv[1:]:
    lines = open(path, newline="").read().split()
    assert len(lines) == 10000 and len(set(lines)) == 10000, path
    assert all(shape.fullmatch(u) for u in lines), path
PY

hyperfine -N --warmup 10 --runs 100 --export-json "$work/h.json" \
  "$build/quenlar --uuid 10000" "$build/quenlar --uuid 10000 --json" \
  "$python -c '$peer'" >/dev/null 2>&1
"$python" - "$work/h.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
q, qj, p = (x["median"] for x in r)
print(f"load average at the end: {open('/proc/loadavg').read().split()[0]}")
print(f"quenlar --uuid 10000:         median {q*1e3:.2f} ms")
print(f"quenlar --uuid 10000 --json:  median {qj*1e3:.2f} ms")
print(f"python3 uuid4 x 10000:        median {p*1e3:.2f} ms")
print(f"ratio python/quenlar: {p/q:.2f} (target >= 4: {'met' if p/q >= 4 else 'NOT met'})")
PY
