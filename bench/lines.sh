#!/usr/bin/env bash
# Line tool against its peers on a generated 10-million-line text (about 30 % repeated lines, some
# non-ASCII): dedupe against mawk '!seen[$0]++', sort against LC_ALL=C sort -s, and peak memory of
# both operations against the input size. Prints the ratios; not part of the tests.
# Usage: bench/lines.sh [build-dir]   (a Release build, made there; default build-bench)
if [ $# -gt 0 ]; then BUILD_DIR=$1; fi
source "$(dirname "$0")/prelude.sh"
here="$root/bench"
text=${LINES_BENCH_TEXT:-/tmp/quenlar_lines_10m.txt}
runs=${LINES_BENCH_RUNS:-3}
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

mean() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(" ".join(str(x["mean"]) for x in r))' "$1"; }

hyperfine --style basic --runs "$runs" --export-json "$work/dedupe.json" \
  "$quenlar --lines --op dedupe --file $text > /dev/null" \
  "mawk '!seen[\$0]++' $text > /dev/null"
read -r qd md < <(mean "$work/dedupe.json")
hyperfine --style basic --runs "$runs" --export-json "$work/sort.json" \
  "$quenlar --lines --op sort --file $text > /dev/null" \
  "LC_ALL=C sort -s $text > /dev/null"
read -r qs ss < <(mean "$work/sort.json")

peak() { /usr/bin/time -f '%M %R' "$@" > /dev/null 2> "$work/time" && tail -n1 "$work/time"; }
read -r dedupe_kb dedupe_faults < <(peak "$quenlar" --lines --op dedupe --file "$text")
read -r sort_kb sort_faults < <(peak "$quenlar" --lines --op sort --file "$text")
read -r sort_ic_kb _ < <(peak "$quenlar" --lines --op sort --ignore-case --desc --file "$text")

python3 - "$qd" "$md" "$qs" "$ss" "$size" "$dedupe_kb" "$sort_kb" "$sort_ic_kb" "$dedupe_faults" "$sort_faults" <<'PY'
import sys
qd, md, qs, ss = map(float, sys.argv[1:5])
size = int(sys.argv[5])
dk, sk, sik, df, sf = map(int, sys.argv[6:11])
print()
print(f"dedupe: quenlar {qd:.2f} s, mawk {md:.2f} s -> {md / qd:.1f}x faster (target >= 2x)")
print(f"sort:   quenlar {qs:.2f} s, sort -s {ss:.2f} s -> {ss / qs:.1f}x faster (target >= 1x)")
for name, kb, faults in (("dedupe", dk, df), ("sort", sk, sf), ("sort --ignore-case --desc", sik, None)):
    extra = f", {faults} minor faults" if faults is not None else ""
    print(f"peak memory {name}: {kb / 1024:.0f} MiB = {kb * 1024 / size:.2f} x input (target <= 2.5){extra}")
PY
