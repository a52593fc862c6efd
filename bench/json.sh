#!/usr/bin/env bash
# JSON tool against jq on one generated document (objects, arrays, strings with escapes and
# non-ASCII text, numbers; pretty-printed with four blanks, see json_bench.cpp) of JSON_MIB MiB
# (default 25, about 26 MB), all measured in this run:
#   validate / minify / format  vs  `jq empty` / `jq -c .` / `jq .`
#     (targets: validate 20 x, minify 80 x, format 40 x faster; format and minify stream to
#     standard output, measured to /dev/null)
#   JsonTransform validate over the in-memory document (Google Benchmark, wall-clock time, all
#   threads the machine gives; target 1 GB/s), and the vector pass on one thread beside it
#   peak memory of format       (target: input + output + 16 MiB)
source "$(dirname "$0")/prelude.sh" json_bench
doc="$work/doc.json"
"$build/bench/json_bench" --mib="${JSON_MIB:-25}" --write-doc="$doc"
jq_runs="${JQ_RUNS:-3}"

# Every side must succeed before it is timed.
for op in validate minify format; do "$quenlar" --jsonfmt --op "$op" --file "$doc" >/dev/null; done
jq empty "$doc"

for pair in "validate|empty" "minify|-c ." "format|."; do
  op="${pair%%|*}"
  jqargs="${pair#*|}"
  hyperfine -N --warmup 3 --runs 30 --export-json "$work/q-$op.json" \
    "$quenlar --jsonfmt --op $op --file $doc" >/dev/null
  hyperfine -N --runs "$jq_runs" --export-json "$work/j-$op.json" "jq $jqargs $doc" >/dev/null
  "$quenlar" --jsonfmt --op "$op" --file "$doc" >"$work/out-$op"
  /usr/bin/time -f "%M %R" -o "$work/t-$op" "$quenlar" --jsonfmt --op "$op" --file "$doc" >/dev/null
done

"$build/bench/json_bench" --mib="${JSON_MIB:-25}" --benchmark_filter='BM_Json|BM_Plain' --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/b.json" 2>/dev/null

# Shared build machines: the load beside the figures says how far to trust them.
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
python3 - "$work" "$doc" <<'PY'
import json, os, sys
work, doc = sys.argv[1], sys.argv[2]
size = os.path.getsize(doc)
print(f"document: {size} bytes ({size / 2**20:.1f} MiB)")
peers = {"validate": "jq empty", "minify": "jq -c .", "format": "jq ."}
targets = {"validate": 20, "minify": 80, "format": 40}
for op in ("validate", "minify", "format"):
    q = json.load(open(f"{work}/q-{op}.json"))["results"][0]["median"]
    j = json.load(open(f"{work}/j-{op}.json"))["results"][0]["median"]
    rss_kib, faults = open(f"{work}/t-{op}").read().split()
    t = targets[op]
    print(f"{op:8s}: quenlar {q:.3f} s, {peers[op]} {j:.3f} s, ratio {j / q:.1f} x"
          f" (target >= {t}: {'met' if j / q >= t else 'NOT met'}); peak RSS {int(rss_kib) / 1024:.1f} MiB,"
          f" {faults} minor faults")
out_size = os.path.getsize(f"{work}/out-format") - 2  # without the closing CR LF
rss = int(open(f"{work}/t-format").read().split()[0]) * 1024
limit = size + out_size + 16 * 2**20
print(f"format peak memory {rss / 2**20:.1f} MiB, limit input + output + 16 MiB = {limit / 2**20:.1f} MiB:"
      f" {'met' if rss <= limit else 'NOT met'}")
rows = {b["name"]: b for b in json.load(open(f"{work}/b.json"))["benchmarks"]}
for name in ("BM_JsonValidate", "BM_JsonValidateOneThread", "BM_JsonMinify", "BM_JsonFormat", "BM_PlainTokenCopy"):
    m = rows[name + "/real_time_median"]
    gbs = m["bytes_per_second"] / 1e9
    note = f" (target >= 1 GB/s: {'met' if gbs >= 1 else 'NOT met'})" if name == "BM_JsonValidate" else ""
    print(f"{name:24s} in memory: {gbs:.2f} GB/s{note}")
PY
