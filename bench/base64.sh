#!/usr/bin/env bash
# Base64 on the command line against coreutils on a 256 MiB random file, both without line
# wrapping: encode (--b64 --file F against base64 -w0 F) and decode to a file (--b64 --decode
# --file F --out-file O against base64 -d F > O). Prints the ratio of the median times (targets:
# encode at most 0.5 of theirs, decode to a file at most 0.35), the peak memory of encoding against
# input + output (target at most 1.1) and of decoding to a file (target at most 64 MiB: it streams
# through a small reused buffer), and checks that a 512 MiB file, the largest accepted, encodes and decodes to the
# same bytes as coreutils. Not part of the tests.
# Usage: bench/base64.sh [build-dir]   (a Release build, made there; default build-bench)
if [ $# -gt 0 ]; then BUILD_DIR=$1; shift; fi
source "$(dirname "$0")/prelude.sh"
runs=${BASE64_BENCH_RUNS:-10}
bin=$work/in.bin
b64=$work/in.b64
head -c 268435456 /dev/urandom > "$bin"
base64 -w0 "$bin" > "$b64"
echo "input: 256 MiB random bytes; Base64 text $(stat -c %s "$b64") bytes"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# The outputs must agree before the times mean anything (ours ends with CR LF).
"$quenlar" --b64 --file "$bin" > "$work/q.txt"
printf '\r\n' | cat "$b64" - | cmp -s - "$work/q.txt" && echo "encode output: same text as base64 -w0" ||
  { echo "encode output differs from base64 -w0"; exit 1; }
"$quenlar" --b64 --decode --file "$b64" --out-file "$work/q.bin" > /dev/null
cmp -s "$bin" "$work/q.bin" && echo "decode output: same bytes as the input" ||
  { echo "decode output differs"; exit 1; }
rm -f "$work/q.txt" "$work/q.bin"

median() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(" ".join(str(x["median"]) for x in r))' "$1"; }

hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$work/enc.json" \
  "$quenlar --b64 --file $bin > /dev/null" \
  "base64 -w0 $bin > /dev/null"
read -r qe ce < <(median "$work/enc.json")
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/enc_file.json" \
  "$quenlar --b64 --file $bin > $work/q.txt" \
  "base64 -w0 $bin > $work/c.txt"
read -r qef cef < <(median "$work/enc_file.json")
hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/dec.json" \
  "$quenlar --b64 --decode --file $b64 --out-file $work/q.bin > /dev/null" \
  "base64 -d $b64 > $work/c.bin"
read -r qd cd < <(median "$work/dec.json")

peak() { /usr/bin/time -f '%M %R' "$@" 2> "$work/time" > /dev/null && tail -n1 "$work/time"; }
read -r enc_kb enc_faults < <(peak "$quenlar" --b64 --file "$bin")
read -r dec_kb dec_faults < <(peak "$quenlar" --b64 --decode --file "$b64" --out-file "$work/q.bin")
read -r cenc_kb _ < <(peak base64 -w0 "$bin")

python3 - "$qe" "$ce" "$qef" "$cef" "$qd" "$cd" "$(stat -c %s "$bin")" "$(stat -c %s "$b64")" \
  "$enc_kb" "$enc_faults" "$dec_kb" "$dec_faults" "$cenc_kb" <<'PY'
import sys
qe, ce, qef, cef, qd, cd = map(float, sys.argv[1:7])
nbin, nb64, ek, ef, dk, df, ck = map(int, sys.argv[7:14])
both = nbin + nb64
print()
print(f"encode to /dev/null: quenlar {qe*1e3:.0f} ms, base64 -w0 {ce*1e3:.0f} ms (medians) -> ours/theirs {qe/ce:.2f} (target <= 0.5)")
print(f"encode to a file:    quenlar {qef*1e3:.0f} ms, base64 -w0 {cef*1e3:.0f} ms (medians) -> ours/theirs {qef/cef:.2f}")
print(f"decode to a file:    quenlar {qd*1e3:.0f} ms, base64 -d {cd*1e3:.0f} ms (medians) -> ours/theirs {qd/cd:.2f} (target <= 0.35)")
print(f"peak memory encode: {ek/1024:.1f} MiB = {ek*1024/both:.3f} x (input + output) (target <= 1.1), {ef} minor faults; base64 -w0 {ck/1024:.1f} MiB")
print(f"peak memory decode: {dk/1024:.1f} MiB (target <= 64 MiB: {'met' if dk <= 64 * 1024 else 'NOT met'}), {df} minor faults")
PY

# Soundness at the limit: a 512 MiB file encodes, a 512 MiB Base64 text decodes, one byte more
# is refused.
rm -f "$work"/*.bin "$work"/*.b64 "$work"/*.txt
big=$work/big.bin
head -c 536870912 /dev/urandom > "$big"
/usr/bin/time -f 'encode 512 MiB: %e s, peak %M KiB' "$quenlar" --b64 --file "$big" > "$work/big.txt"
base64 -w0 "$big" | cat - <(printf '\r\n') | cmp -s - "$work/big.txt" &&
  echo "512 MiB encode: same text as base64 -w0" || { echo "512 MiB encode differs"; exit 1; }
rm -f "$work/big.txt" "$big"
head -c 402653184 /dev/urandom > "$work/mid.bin"
base64 -w0 "$work/mid.bin" > "$work/big.b64"
echo "Base64 text of $(stat -c %s "$work/big.b64") bytes"
/usr/bin/time -f 'decode 512 MiB: %e s, peak %M KiB' "$quenlar" --b64 --decode --file "$work/big.b64" \
  --out-file "$work/big.out" > /dev/null
cmp -s "$work/mid.bin" "$work/big.out" && echo "512 MiB decode: same bytes as the original" ||
  { echo "512 MiB decode differs"; exit 1; }
printf '\n' >> "$work/big.b64"
printf 'one byte more: '
"$quenlar" --b64 --decode --file "$work/big.b64" --out-file "$work/big.out" && exit 1 || echo "(exit $?)"
