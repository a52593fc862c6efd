#!/bin/bash
# Window run start-up: time from exec to the page's first-frame message, and the total memory
# (PSS) of the UI process and its web processes, median of RUNS runs under Xvfb.
# Usage: bench/window_startup.sh [path/to/quenlar] [runs]
set -u
EXE=${1:-$(dirname "$0")/../build/quenlar}
RUNS=${2:-5}
[ -x "$EXE" ] || { echo "no executable at $EXE" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-bench.XXXXXX")
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$WORK/display" 2>/dev/null &
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$WORK/display")"
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  PIDS+=($!)
  sleep 0.3
fi
export NO_AT_BRIDGE=1

descendants() {  # the process and every process below it
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do descendants "$child"; done
}

pss_kb() {  # total PSS of a process tree, in KiB; each process's share goes to $WORK/split
  local total=0 pid kb
  : >"$WORK/split"
  for pid in $(descendants "$1"); do
    kb=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null)
    total=$((total + ${kb:-0}))
    echo "$(cat /proc/"$pid"/comm 2>/dev/null) $((${kb:-0} / 1024)) MB" >>"$WORK/split"
  done
  echo "$total"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

: >"$WORK/times"
: >"$WORK/memory"
for run in $(seq "$RUNS"); do
  home=$WORK/home$run  # a fresh user each run: cold web folder and preferences, as a first start
  mkdir -p "$home/run" && chmod 700 "$home/run"
  trace=$WORK/trace$run
  start=$(date +%s%N)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run QUENLAR_HOST_TRACE=$trace \
    "$EXE" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 400); do
    grep -q 'page S__firstFrame' "$trace" 2>/dev/null && break
    sleep 0.025
  done
  frame=$(grep 'page S__firstFrame' "$trace" 2>/dev/null | head -n1 | cut -d' ' -f1)
  if [ -z "$frame" ]; then
    echo "run $run: no first frame" >&2
    kill "$pid"
    continue
  fi
  echo $(((frame - start / 1000) / 1000)) >>"$WORK/times"
  sleep 1.5  # let the page settle after the reveal
  pss_kb "$pid" >>"$WORK/memory"
  kill "$pid"
  wait "$pid" 2>/dev/null
done

[ -s "$WORK/times" ] || { echo "no run reached its first frame" >&2; exit 1; }
ms=$(median <"$WORK/times")
kb=$(median <"$WORK/memory")
mb=$(awk -v k="$kb" 'BEGIN {printf "%.1f", k / 1024}')
echo "window start-up, median of $(wc -l <"$WORK/times") runs under Xvfb"
echo "  exec to first frame: ${ms} ms   (target 500 ms; runs: $(tr '\n' ' ' <"$WORK/times"))"
echo "  total PSS:           ${mb} MB   (target 150 MB; UI process and web processes)"
# PSS divides a page shared with other processes among them: other WebKit programs running at
# the same time lower the figure.
echo "  last run by process: $(paste -sd ',' "$WORK/split" | sed 's/,/, /g')"
