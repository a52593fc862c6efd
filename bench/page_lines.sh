#!/usr/bin/env bash
# The page's `lines --path` (dedupe and sort) on a large generated text: peak memory against the
# file's size (target at most 2 x), beside mawk '!seen[$0]++' and LC_ALL=C sort -s on the same
# file as peers, and the command line's own peak. Not part of the tests.
# Usage: bench/page_lines.sh [build-dir] [megabytes]   (a Release build, made there; default
# build-bench; default 55 MB)
if [ $# -gt 0 ]; then BUILD_DIR=$1; fi
megabytes=${2:-55}
source "$(dirname "$0")/prelude.sh" page_lines_bench
text=$work/lines.txt
python3 "$root/bench/lines_gen.py" "$work/all.txt" $((megabytes * 100000)) > /dev/null
head -c $((megabytes * 1048576)) "$work/all.txt" > "$text"
rm -f "$work/all.txt"
size=$(stat -c %s "$text")
echo "input: $(wc -l < "$text") lines, $size bytes"
peak() { /usr/bin/time -f '%M' "$@" 2> "$work/time" > /dev/null; tail -n1 "$work/time"; }
page_dedupe=$(peak "$build/bench/page_lines_bench" "$text")
page_sort=$(peak "$build/bench/page_lines_bench" "$text" sort)
cli_dedupe=$(peak "$quenlar" --lines --file "$text")
mawk_kb=$(peak mawk '!seen[$0]++' "$text")
sort_kb=$(peak env LC_ALL=C sort -s "$text")
"$build/bench/page_lines_bench" "$text"
python3 - "$size" "$page_dedupe" "$page_sort" "$cli_dedupe" "$mawk_kb" "$sort_kb" <<'PY'
import sys
size = int(sys.argv[1])
pd, ps, cd, mk, sk = (int(x) * 1024 for x in sys.argv[2:7])
def line(name, peak, note=""):
    print(f"{name:28s} peak {peak / 1048576:7.1f} MiB = {peak / size:.2f} x the file{note}")
line("page lines (dedupe)", pd, " (target <= 2)")
line("page lines --op sort", ps, " (target <= 2)")
line("command line --lines", cd)
line("mawk '!seen[$0]++'", mk)
line("LC_ALL=C sort -s", sk)
print(f"page dedupe / mawk: {pd / mk:.2f}; page sort / sort -s: {ps / sk:.2f}")
PY
