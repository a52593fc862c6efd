#!/bin/bash
# Window run start-up: time from exec to the page's first-frame message, and the total memory
# (PSS) of the UI process and its web processes, median of RUNS runs under Xvfb, beside a bare
# WebKitGTK window with the same rendering settings as the peer (runs interleaved).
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

# One start of a program under test: its first frame (ms after exec) to times.<label> and its
# settled memory to memory.<label>.
measure() {
  local label=$1 run=$2 home trace start pid frame
  shift 2
  home=$WORK/home-$label-$run  # a fresh user each run: cold web folder and preferences
  mkdir -p "$home/run" && chmod 700 "$home/run"
  trace=$WORK/trace-$label-$run
  start=$(date +%s%N)
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run QUENLAR_HOST_TRACE=$trace \
    "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 400); do
    grep -q 'page S__firstFrame' "$trace" 2>/dev/null && break
    sleep 0.025
  done
  frame=$(grep 'page S__firstFrame' "$trace" 2>/dev/null | head -n1 | cut -d' ' -f1)
  if [ -z "$frame" ]; then
    echo "$label run $run: no first frame" >&2
    kill "$pid"
    wait "$pid" 2>/dev/null
    return
  fi
  echo $(((frame - start / 1000) / 1000)) >>"$WORK/times.$label"
  sleep 1.5  # let the page settle after the reveal
  pss_kb "$pid" >>"$WORK/memory.$label"
  cp "$WORK/split" "$WORK/split.$label"
  kill "$pid"
  wait "$pid" 2>/dev/null
}

# The peer: a bare WebKitGTK window with the same rendering settings, when Python's GObject
# bindings for WebKitGTK are there.
PY=python3
[ -x /usr/bin/python3 ] && PY=/usr/bin/python3  # the bindings are Debian's, for its own Python
PEER=("$PY" "$(dirname "$0")/bare_webkit_window.py")
"$PY" -c 'import gi; gi.require_version("WebKit2", "4.1")' 2>/dev/null || PEER=()

: >"$WORK/times.window"
: >"$WORK/memory.window"
: >"$WORK/times.peer"
: >"$WORK/memory.peer"
for run in $(seq "$RUNS"); do  # interleaved, so that both see the same load
  measure window "$run" "$EXE"
  [ ${#PEER[@]} -gt 0 ] && measure peer "$run" "${PEER[@]}"
done

[ -s "$WORK/times.window" ] || { echo "no run reached its first frame" >&2; exit 1; }
report() {  # label, title
  local ms kb
  ms=$(median <"$WORK/times.$1")
  kb=$(median <"$WORK/memory.$1")
  echo "$2, median of $(wc -l <"$WORK/times.$1") runs under Xvfb"
  echo "  exec to first frame: ${ms} ms   (runs: $(tr '\n' ' ' <"$WORK/times.$1"))"
  echo "  total PSS:           $(awk -v k="$kb" 'BEGIN {printf "%.1f", k / 1024}') MB   (UI process and web processes)"
  # PSS divides a page shared with other processes among them: other WebKit programs running at
  # the same time lower the figure.
  echo "  last run by process: $(paste -sd ',' "$WORK/split.$1" | sed 's/,/, /g')"
}
report window "window start-up (targets 500 ms, 150 MB)"
if [ -s "$WORK/times.peer" ]; then
  report peer "peer: a bare WebKitGTK window with one line of text (bench/bare_webkit_window.py)"
  awk -v a="$(median <"$WORK/times.window")" -v b="$(median <"$WORK/times.peer")" \
    -v c="$(median <"$WORK/memory.window")" -v d="$(median <"$WORK/memory.peer")" \
    'BEGIN {printf "window / peer: first frame %.2f, PSS %.2f\n", a / b, c / d}'
else
  echo "no peer: python3-gi with gir1.2-webkit2-4.1 is needed (scripts/deps.sh bench)"
fi
