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
# and against the machine's floor on a larger document of JSON_FLOOR_MIB MiB (default 250): each
# side run 5 times interleaved, medians compared (targets: validate <= 1.3 x `cat doc >/dev/null`,
# minify <= 1.3 x `cat doc >file`, format <= 1.5 x reading the document plus writing an output of
# its size, all to a file), with the peak memory of each at that size and at a quarter of it
# (target: flat with size).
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

# ---- against the floor: reading and writing the same bytes, interleaved, median of 5 ----
big="$work/big.json"
"$build/bench/json_bench" --mib="${JSON_FLOOR_MIB:-250}" --write-doc="$big"
quarter="$work/quarter.json"
"$build/bench/json_bench" --mib="$(( ${JSON_FLOOR_MIB:-250} / 4 ))" --write-doc="$quarter"
python3 - "$quenlar" "$big" "$quarter" "$work" <<'PY'
import os, statistics, subprocess, sys, time
quenlar, big, quarter, work = sys.argv[1:]
out = f"{work}/floor-out"
fmt_size = 0

def timed(argv, target):
    with open(target, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(argv, stdout=sink, check=True)
        return time.perf_counter() - start

subprocess.run([quenlar, "--jsonfmt", "--op", "format", "--file", big], stdout=open(out, "wb"), check=True)
fmt_size = os.path.getsize(out)
zeros = f"{work}/zeros"
with open(zeros, "wb") as f:
    f.truncate(fmt_size)  # sparse: reading it costs no disk, only the copy
sides = {
    "validate": ([quenlar, "--jsonfmt", "--op", "validate", "--file", big], os.devnull,
                 ["cat", big], os.devnull, 1.3, "cat doc >/dev/null"),
    "minify": ([quenlar, "--jsonfmt", "--op", "minify", "--file", big], out,
               ["cat", big], out, 1.3, "cat doc >file"),
    "format": ([quenlar, "--jsonfmt", "--op", "format", "--file", big], out,
               ["sh", "-c", f'cat "$0" >/dev/null && cat "$1"', big, zeros], out, 1.5,
               "cat doc >/dev/null; output-sized file >file"),
}
times = {op: ([], []) for op in sides}
for op, (q, qout, f, fout, _, _) in sides.items():  # warm the cache and the files
    timed(q, qout)
    timed(f, fout)
for _ in range(5):
    for op, (q, qout, f, fout, _, _) in sides.items():
        times[op][1].append(timed(f, fout))
        times[op][0].append(timed(q, qout))
load = open("/proc/loadavg").read().split()[:3]
print(f"against the floor, document {os.path.getsize(big)} bytes, format output {fmt_size} bytes;"
      f" load average {' '.join(load)} on {os.cpu_count()} processors")
for op, (q, qout, f, fout, target, floor) in sides.items():
    mq, mf = statistics.median(times[op][0]), statistics.median(times[op][1])
    ratio = mq / mf
    print(f"{op:8s}: quenlar {mq:.3f} s, floor ({floor}) {mf:.3f} s, ratio {ratio:.2f} x"
          f" (target <= {target}: {'met' if ratio <= target else 'NOT met'})")
for op in sides:
    rss = []
    for doc in (quarter, big):
        stat = f"{work}/rss"
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stat, quenlar, "--jsonfmt", "--op", op, "--file", doc],
                       stdout=open(out, "wb"), check=True)
        rss.append(int(open(stat).read().split()[-1]) / 1024)
    print(f"{op:8s}: peak RSS {rss[0]:.1f} MiB at {os.path.getsize(quarter) / 2**20:.0f} MiB,"
          f" {rss[1]:.1f} MiB at {os.path.getsize(big) / 2**20:.0f} MiB"
          f" ({'flat' if rss[1] <= rss[0] * 1.25 + 8 else 'NOT flat'})")
PY
