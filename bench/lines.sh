#!/usr/bin/env bash
# Line tool against its peers on a generated 10-million-line text (about 30 % repeated lines, some
# non-ASCII): dedupe against mawk '!seen[$0]++' and against copying the text to a file (cat), sort
# against LC_ALL=C sort -s, and peak memory of both operations against the input size. Prints the
# ratios; not part of the tests.
# Usage: bench/lines.sh [build-dir]   (a Release build, made there; default build-bench)
if [ $# -gt 0 ]; then BUILD_DIR=$1; shift; fi
source "$(dirname "$0")/prelude.sh"
here="$root/bench"
text=${LINES_BENCH_TEXT:-/tmp/quenlar_lines_10m.txt}
runs=${LINES_BENCH_RUNS:-5}
if [ ! -s "$text" ]; then
  echo "generating $text (about 1.5 minutes) ..."
  python3 "$here/lines_gen.py" "$text.part" && mv "$text.part" "$text"
fi
size=$(stat -c %s "$text")
cat "$text" > /dev/null  # page cache warm for every side
echo "input: $text, $(wc -l < "$text") lines, $size bytes"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The outputs must agree before the times mean anything.
"$quenlar" --lines --op dedupe --file "$text" | tr -d '\r' > "$work/q_dedupe"
mawk '!seen[$0]++' "$text" > "$work/m_dedupe"
cmp -s "$work/q_dedupe" "$work/m_dedupe" && echo "dedupe output: same lines as mawk" ||
  { echo "dedupe output differs from mawk"; exit 1; }
# Bytes from 0x80 up compare as signed here, so only the order of the ASCII lines is shared.
"$quenlar" --lines --op sort --file "$text" | tr -d '\r' | LC_ALL=C grep -av $'[\x80-\xff]' > "$work/q_sort"
LC_ALL=C grep -av $'[\x80-\xff]' "$text" | LC_ALL=C sort -s > "$work/s_sort"
cmp -s "$work/q_sort" "$work/s_sort" && echo "sort output: ASCII lines in the same order as sort -s" ||
  { echo "sort output differs from sort -s on ASCII lines"; exit 1; }
rm -f "$work"/q_* "$work"/m_* "$work"/s_*

# One round runs every command once, in turn, so that the machine's load falls on all of them
# alike; each time is the median of the rounds. The floor is copying the text to a file.
python3 - "$runs" "$work/times" "$text" "$work/out" "$quenlar" <<'PY'
import statistics, subprocess, sys, time
runs, path, text, out, quenlar = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
commands = {
    "cat": f"cat {text} > {out}",
    "dedupe_file": f"{quenlar} --lines --op dedupe --file {text} > {out}",
    "dedupe": f"{quenlar} --lines --op dedupe --file {text} > /dev/null",
    "mawk": f"mawk '!seen[$0]++' {text} > /dev/null",
    "sort": f"{quenlar} --lines --op sort --file {text} > /dev/null",
    "sort_s": f"LC_ALL=C sort -s {text} > /dev/null",
}
times = {name: [] for name in commands}
for _ in range(runs):
    for name, command in commands.items():
        subprocess.run(["rm", "-f", out])
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=True)
        times[name].append(time.perf_counter() - start)
with open(path, "w") as f:
    f.write(" ".join(str(statistics.median(times[name])) for name in commands) + "\n")
PY
read -r cf qdf qd md qs ss < "$work/times"
rm -f "$work/out"

peak() { /usr/bin/time -f '%M %R' "$@" > /dev/null 2> "$work/time" && tail -n1 "$work/time"; }
read -r dedupe_kb dedupe_faults < <(peak "$quenlar" --lines --op dedupe --file "$text")
read -r sort_kb sort_faults < <(peak "$quenlar" --lines --op sort --file "$text")
read -r sort_ic_kb _ < <(peak "$quenlar" --lines --op sort --ignore-case --desc --file "$text")

python3 - "$qd" "$md" "$qs" "$ss" "$cf" "$qdf" "$size" "$dedupe_kb" "$sort_kb" "$sort_ic_kb" "$dedupe_faults" "$sort_faults" "$runs" <<'PY'
import sys
qd, md, qs, ss, cf, qdf = map(float, sys.argv[1:7])
size = int(sys.argv[7])
dk, sk, sik, df, sf, runs = map(int, sys.argv[8:14])
print()
print(f"medians of {runs} interleaved rounds")
print(f"dedupe: quenlar {qd:.2f} s, mawk {md:.2f} s -> {md / qd:.1f}x faster (target >= 2x)")
print(f"dedupe to a file: quenlar {qdf:.2f} s, cat > file {cf:.2f} s -> {qdf / cf:.1f} x the copy (target <= 8)")
print(f"sort:   quenlar {qs:.2f} s, sort -s {ss:.2f} s -> {ss / qs:.1f}x faster, {qs / ss:.2f} x its time (target <= 0.1)")
for name, kb, faults in (("dedupe", dk, df), ("sort", sk, sf), ("sort --ignore-case --desc", sik, None)):
    extra = f", {faults} minor faults" if faults is not None else ""
    print(f"peak memory {name}: {kb / 1024:.0f} MiB = {kb * 1024 / size:.2f} x input (target <= 1.3){extra}")
PY
