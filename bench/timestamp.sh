#!/usr/bin/env bash
# Timestamp conversions: the in-process table of 1,000 page conversions (target < 50 ms) and one
# command-line conversion against a bare start-up (`quenlar --help`) and coreutils `date`, all
# measured in this run. Zones: the environment's TZ, and America/New_York for the table.
source "$(dirname "$0")/prelude.sh" timestamp_bench

run_table() {  # $1: label; the zone comes from the caller's environment
  "$build/bench/timestamp_bench" --benchmark_format=json --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true >"$work/b.json" 2>/dev/null
  python3 - "$work/b.json" "$1" <<'PY'
import json, sys
rows = {b["name"]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
m = rows["BM_PageTsTable1000_median"]
ms = m["real_time"] if m["time_unit"] == "ms" else m["real_time"] / 1e6
print(f"1,000 page conversions ({sys.argv[2]}): median {ms:.2f} ms, failed rows {int(m['failed_rows'])}"
      f" (target < 50 ms: {'met' if ms < 50 and m['failed_rows'] == 0 else 'NOT met'})")
PY
}
run_table "TZ=${TZ:-unset}"
TZ=America/New_York run_table "TZ=America/New_York"

hyperfine -N --warmup 50 --runs 1000 --export-json "$work/h.json" \
  "$build/quenlar --help" "$build/quenlar --ts 1700000000" \
  "$build/quenlar --ts 2024-01-01T08:00:00+08:00 --json" "date -d @1700000000" >/dev/null 2>&1
python3 - "$work/h.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
help_, ts, tsdate, date = (x["median"] for x in r)
print(f"quenlar --help (start-up):            median {help_*1e3:.3f} ms")
print(f"quenlar --ts 1700000000:              median {ts*1e3:.3f} ms  ratio to start-up {ts/help_:.2f}")
print(f"quenlar --ts <date text> --json:      median {tsdate*1e3:.3f} ms  ratio to start-up {tsdate/help_:.2f}")
print(f"date -d @1700000000 (coreutils):      median {date*1e3:.3f} ms  ratio quenlar/date {ts/date:.2f}")
PY
