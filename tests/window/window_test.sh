#!/bin/bash
# One window test case: the real executable under its own Xvfb, with isolated user folders.
# Usage: window_test.sh CASE QUENLAR_EXE TEST_BIN_DIR. Exit 0 pass, 1 fail, 77 skip.
set -u
CASE=$1
EXE=$2
BIN_DIR=$3
TITLE="Sorbelle"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-window.XXXXXX")
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  # A few seconds to end on their own (Xvfb removes its lock), then they are made to.
  local deadline=$(($(date +%s) + 5))
  for pid in "${PIDS[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ "$(date +%s)" -lt "$deadline" ]; do sleep 0.05; done
  done
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($CASE): $*"
  if [ -f "$WORK/trace" ]; then
    echo "--- host trace"
    cut -c1-300 "$WORK/trace"
  fi
  for f in "$WORK"/*.log; do
    [ -s "$f" ] && { echo "--- $f"; tail -20 "$f"; }
  done
  exit 1
}
skip() {
  echo "SKIP ($CASE): $*"
  exit 77
}

export HOME=$WORK/home
export XDG_CONFIG_HOME=$HOME/.config
export XDG_DATA_HOME=$HOME/.local/share
export XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$WORK/run
export QUENLAR_HOST_TRACE=$WORK/trace
export NO_AT_BRIDGE=1
unset WEBKIT_INSPECTOR_SERVER QUENLAR_AUTOMATION
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_until SECONDS COMMAND...: the command succeeds before the time is up.
wait_until() {
  local deadline=$(($(now_ms) + $1 * 1000))
  until "${@:2}"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
# The window manager has taken the screen: windows mapped from now on are placed by it.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_display() {
  command -v Xvfb >/dev/null || skip "Xvfb is not installed"
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
  PIDS+=($!)
  wait_until 30 test -s "$WORK/display" || skip "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$WORK/display")"
  if command -v openbox >/dev/null; then
    openbox >"$WORK/openbox.log" 2>&1 &
    PIDS+=($!)
    local wm=$!
    wait_until 30 eval 'wm_ready || ! kill -0 $wm 2>/dev/null' || fail "openbox did not take the screen"
    # Cases that need no window manager still run without one.
    wm_ready || echo "note: openbox ended at once on $DISPLAY: $(head -c 300 "$WORK/openbox.log")"
  fi
}

# wait_trace TEXT SECONDS: the trace gets a line containing TEXT.
wait_trace() {
  local deadline=$(($(now_ms) + $2 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    grep -qF -- "$1" "$WORK/trace" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

# The window is revealed and its page has drawn: on a busy machine the reveal timer may show the
# window before the page's first frame, and clicks or keys sent then reach no page.
wait_revealed() { wait_trace "revealed" 60 && wait_trace "page S__firstFrame" 60; }
# Microsecond time of the first trace line containing TEXT.
trace_time() { grep -F -- "$1" "$WORK/trace" | head -n1 | cut -d' ' -f1; }
# Line number of the first trace line containing TEXT (0 when absent).
trace_line() {
  local n
  n=$(grep -nF -- "$1" "$WORK/trace" | head -n1 | cut -d: -f1)
  echo "${n:-0}"
}

start_window() {  # start_window EXE ARGS...
  "$@" >"$WORK/quenlar.log" 2>&1 &
  WINDOW_PID=$!
  PIDS+=($WINDOW_PID)
}

# wait_exit PID SECONDS: sets EXIT_CODE; fails when the process outlives the time.
wait_exit() {
  local deadline=$(($(now_ms) + $2 * 1000))
  while kill -0 "$1" 2>/dev/null; do
    [ "$(now_ms)" -lt "$deadline" ] || fail "process $1 still runs after $2 s"
    sleep 0.05
  done
  wait "$1"
  EXIT_CODE=$?
}

# Colour of one screen pixel as RRGGBB.
pixel() {
  local rgb
  rgb=$(import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' | head -n1)
  [ -n "$rgb" ] && printf '%02X%02X%02X' ${rgb//.[0-9]*/}
}

# One picture of the screen, read by shot_pixel: pixels that must show one moment together.
screen_shot() { import -window root "$WORK/screen.png" 2>/dev/null; }
shot_pixel() {  # shot_pixel X Y: RRGGBB of that pixel in the last screen_shot
  local rgb
  rgb=$(convert "$WORK/screen.png" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n 's/^[0-9]*,[0-9]*: *(\([0-9.]*\),\([0-9.]*\),\([0-9.]*\).*/\1 \2 \3/p' | head -n1)
  [ -n "$rgb" ] && printf '%02X%02X%02X' ${rgb//.[0-9]*/}
}
# wait_pixel X Y RRGGBB SECONDS: the screen pixel comes near the colour.
wait_pixel() {
  local deadline=$(($(now_ms) + $4 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    near "$(pixel "$1" "$2")" "$3" && return 0
    sleep 0.1
  done
  return 1
}

# near RRGGBB RRGGBB: every channel within 8 (text and scaling may tint a pixel slightly).
near() {
  local a=${1^^} b=${2^^} i
  [ ${#a} = 6 ] || return 1
  for i in 0 2 4; do
    local d=$((16#${a:$i:2} - 16#${b:$i:2}))
    [ ${d#-} -le 8 ] || return 1
  done
}

# Sets WX WY WW WH of the visible window titled $1. Read again until one search and one geometry
# agree: the window manager may remap the window between two queries (maximising, restoring).
read_geometry() {
  local wid shell
  wid=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
  [ -n "$wid" ] || return 1
  shell=$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null) || return 1
  G_WIDTH=""
  eval "$(echo "$shell" | sed 's/^/G_/')"
  [ -n "$G_WIDTH" ] || return 1
  WX=$G_X WY=$G_Y WW=$G_WIDTH WH=$G_HEIGHT
}
window_geometry() { wait_until 30 read_geometry "$1" || fail "no visible window titled '$1'"; }
shown_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
is_shown() { [ -n "$(shown_window "$1")" ]; }
wait_shown() {  # wait_shown TITLE: the window is on screen; then sets WX WY WW WH
  wait_until 30 is_shown "$1" || fail "no visible window titled '$1'"
  window_geometry "$1"
}
# Keys typed go to the window titled $1.
has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(shown_window "$1")" ]; }
wait_focus() { wait_until 30 has_focus "$1" || fail "the window titled '$1' did not get the keyboard focus"; }
geometry_is() {  # geometry_is TITLE PATTERN: the window's "X,Y,W,H" matches the glob PATTERN
  local wid
  wid=$(shown_window "$1")
  [ -n "$wid" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null | sed 's/^/G_/')"
  [[ "$G_X,$G_Y,$G_WIDTH,$G_HEIGHT" == $2 ]]
}

# A copy of the executable and the window program's stage beside a test window module.
exe_with_module() {
  mkdir -p "$WORK/bin"
  cp "$EXE" "$WORK/bin/quenlar"
  cp "$(dirname "$EXE")/quenlar-window" "$WORK/bin/quenlar-window" || fail "no window program"
  cp "$BIN_DIR/$1/quenlar-window-gtk.so" "$WORK/bin/" || fail "no window module $1"
  echo "$WORK/bin/quenlar"
}

# --- WebDriver over curl ------------------------------------------------------------------
WD=""
wd() {  # wd METHOD PATH [BODY]
  curl -s -m 20 -X "$1" -H 'Content-Type: application/json' "$WD$2" ${3:+-d "$3"}
}
wd_value() { sed -n 's/.*"value":"\(\([^"\\]\|\\.\)*\)".*/\1/p'; }

start_driver() {  # start_driver BINARY ARGS_JSON
  command -v WebKitWebDriver >/dev/null || fail "WebKitWebDriver is not installed"
  command -v curl >/dev/null || fail "curl is not installed"
  # A port the system chooses: window and page tests run side by side.
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') ||
    fail "no free port for WebKitWebDriver"
  QUENLAR_AUTOMATION=1 WebKitWebDriver --port=$port >"$WORK/driver.log" 2>&1 &
  PIDS+=($!)
  WD="http://127.0.0.1:$port"
  wait_until 30 curl -s -m 1 "$WD/status" -o /dev/null || fail "WebKitWebDriver did not answer"
  local caps="{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$1\",\"args\":$2}}}}"
  local answer
  answer=$(wd POST /session "$caps")
  SID=$(echo "$answer" | sed -n 's/.*"sessionId":"\([^"]*\)".*/\1/p')
  [ -n "$SID" ] || fail "no WebDriver session: $answer"
}

wd_script() {  # wd_script JS: value of "return ..." as a string
  local body
  body=$(printf '{"script":"%s","args":[]}' "$1")
  wd POST "/session/$SID/execute/sync" "$body" | wd_value
}

# --- cases --------------------------------------------------------------------------------
case_cli_never_loads_gtk() {
  local maps
  maps=$(LD_DEBUG=libs "$EXE" --help 2>&1 >/dev/null | grep -ciE 'gtk|webkit')
  [ "$maps" = 0 ] || fail "a command-line run loaded GTK or WebKit"
  [ -x "$(dirname "$EXE")/quenlar-window" ] || fail "the window program is not beside $EXE"
}

case_appears() {
  start_display
  start_window "$EXE"
  wait_revealed || fail "the window was not revealed"
  local first reveal
  first=$(trace_line "page S__firstFrame")
  reveal=$(trace_line "revealed")
  # Revealed by the first frame; on a machine too busy to draw in time, by one of the two timers
  # and never before it ran out: 5 s from creation (set just before navigation starts) while
  # navigation is unfinished, or 1.5 s from navigation's end.
  if ! { [ "$first" -gt 0 ] && [ "$first" -lt "$reveal" ]; }; then
    local start ended shown
    start=$(trace_time "navigate folder")
    ended=$(trace_time "navigation-completed")
    shown=$(trace_time "revealed")
    if [ "$(trace_line navigation-completed)" -gt 0 ] &&
      [ "$(trace_line navigation-completed)" -lt "$reveal" ]; then
      [ $((shown - ended)) -ge 1400000 ] ||
        fail "revealed before the first frame, $(((shown - ended) / 1000)) ms after navigation"
    else
      [ -n "$start" ] && [ $((shown - start)) -ge 4900000 ] ||
        fail "revealed before navigation ended, $(((shown - ${start:-0}) / 1000)) ms after it began"
    fi
  fi
  grep -qF "navigate folder" "$WORK/trace" || fail "the page was not served from the web folder"
  for f in index.html app.js app.css; do
    [ -s "$XDG_DATA_HOME/quenlar/web/$f" ] || fail "web folder lacks $f"
  done
  grep -q 'tool-cli' "$XDG_DATA_HOME/quenlar/web/index.html" || fail "index.html is not the page"
  grep -q '{{APP_ICON}}' "$XDG_DATA_HOME/quenlar/web/index.html" && fail "icon placeholder left"
  wait_shown "$TITLE"
  [ "$WW" = 880 ] && [ "$WH" = 660 ] || fail "window is ${WW}x${WH}, not 880x660"
  # The page's selected tab (accent tint) is drawn, not the cover (#141518); the band shows the border.
  local bx=$((WX + 6 + 16 + 6)) by=$((WY + 6 + 46 + 12 + 15))
  wait_pixel $bx $by 1B2536 30 || fail "selected tab pixel is '$(pixel $bx $by)': the page is not shown"
  wait_pixel $((WX + 2)) $((WY + 300)) 141518 30 || fail "band pixel is '$(pixel $((WX + 2)) $((WY + 300)))'"
  # The window carries the program's icon at each of its sizes (the task bar and switcher show it).
  local icon size
  icon=$(xprop -id "$(xdotool search --onlyvisible --name "$TITLE" | head -n1)" _NET_WM_ICON)
  for size in 16 24 32 48; do
    echo "$icon" | grep -qF "Icon ($size x $size)" || fail "no ${size}x$size window icon: ${icon:0:80}"
  done
  kill -0 "$WINDOW_PID" || fail "the window process ended"
}

case_handover() {
  start_display
  start_window "$EXE" --gui first
  wait_revealed || fail "the first window was not revealed"
  wait_trace '{"type":"launch","args":"--gui first"}' 30 || fail "no launch message for the first start"
  local t0 t1 rc
  t0=$(now_ms)
  # A second start that waited for the first window would hang: bounded generously, since how
  # fast a process starts depends on the machine.
  timeout 30 "$EXE" --gui "two words" >"$WORK/second.log" 2>&1
  rc=$?
  t1=$(now_ms)
  [ "$rc" != 124 ] || fail "second start did not end within 30 s"
  [ "$rc" = 0 ] || fail "second start exited $rc"
  echo "note: the second start took $((t1 - t0)) ms"
  wait_trace 'window.__toolLaunchArgs="--gui \"two words\"";' 30 || fail "no launch-arguments script"
  wait_trace '{"type":"launch","args":"--gui \"two words\""}' 30 || fail "no forwarded launch message"
  [ "$(grep -cF '"type":"launch"' "$WORK/trace")" = 2 ] || fail "expected two launch messages"
  [ "$(xdotool search --onlyvisible --name "$TITLE" | wc -l)" = 1 ] || fail "a second window appeared"
  kill -0 "$WINDOW_PID" || fail "the first instance ended"
  # A killed first instance leaves its socket behind; the next start takes over.
  kill -9 "$WINDOW_PID"
  wait "$WINDOW_PID" 2>/dev/null
  : >"$WORK/trace"
  start_window "$EXE" --gui third
  wait_revealed || fail "a start after a killed instance did not open its window"
}

# The args of the first launch message whose args begin with TEXT (plain characters only).
launch_args() {
  grep -F "{\"type\":\"launch\",\"args\":\"$1" "$WORK/trace" | head -n1 |
    sed 's/.*{"type":"launch","args":"\([^"]*\)"}.*/\1/'
}

case_handover_large() {
  # A start whose arguments join to more than one exec argument may hold still opens its window
  # with all of them; a second start above the record cap activates it with its text cut there.
  start_display
  local a b rc got
  a=$(head -c 70000 /dev/zero | tr '\0' x)
  start_window "$EXE" --gui "$a" "$a"
  wait_revealed || fail "a start with 140 KB of arguments did not open its window"
  # Delivered after the first frame, which may come after a reveal by the timer.
  wait_trace '{"type":"launch","args":"--gui x' 30 || fail "no launch message for the first start"
  # Compared in bash: grep could not take the 140 KB pattern as one argument either.
  got=$(launch_args '--gui x')
  [ "$got" = "--gui $a $a" ] || fail "the launch message holds ${#got} characters, not the whole arguments"
  b=$(head -c 120000 /dev/zero | tr '\0' y)
  timeout 10 "$EXE" --gui "$b" "$b" "$b" "$b" "$b" >"$WORK/second.log" 2>&1
  rc=$?
  [ "$rc" = 0 ] || fail "a second start above the record cap exited $rc"
  wait_trace '{"type":"launch","args":"--gui y' 30 || fail "the running window was not activated"
  got=$(launch_args '--gui y')
  [ "${#got}" = $((1024 * 1024 / 2 - 1)) ] || fail "the forwarded text holds ${#got} characters"
  got=${got#--gui }
  [ "$got" = "${got//[^y ]/}" ] || fail "the forwarded text is not the start's"
  [ "$(xdotool search --onlyvisible --name "$TITLE" | wc -l)" = 1 ] || fail "a second window appeared"
  kill -0 "$WINDOW_PID" || fail "the first instance ended"
}

case_handover_early() {
  # A second start while the first window still loads its page: both starts reach the page,
  # each with one launch message, after the first frame, the forwarded one last.
  start_display
  start_window "$EXE" --gui first
  wait_trace "window" 30 || fail "the first window was not created"
  "$EXE" --gui second >"$WORK/second.log" 2>&1 || fail "second start failed"
  grep -qF "page S__firstFrame" "$WORK/trace" && echo "note: the first frame came before the hand-over"
  wait_trace '{"type":"launch","args":"--gui second"}' 30 || fail "no launch message for the second start"
  local frame shown ready own fwd
  frame=$(trace_line "page S__firstFrame")
  shown=$(trace_line "revealed")
  own=$(trace_line '{"type":"launch","args":"--gui first"}')
  fwd=$(trace_line '{"type":"launch","args":"--gui second"}')
  [ "$own" -gt 0 ] || fail "the first start's own launch message was lost"
  # The page is ready at its first frame, or at a reveal by the timer when the page is too slow
  # to draw (a busy machine); the starts wait for whichever comes first.
  ready=$frame
  [ "$ready" -gt 0 ] && [ "$shown" -gt 0 ] && [ "$shown" -lt "$ready" ] && ready=$shown
  [ "$ready" -gt 0 ] || ready=$shown
  [ "$ready" -gt 0 ] && [ "$ready" -lt "$own" ] && [ "$own" -lt "$fwd" ] ||
    fail "launch order: first frame at $frame, reveal at $shown, own at $own, forwarded at $fwd"
  [ "$(grep -cF '"type":"launch"' "$WORK/trace")" = 2 ] || fail "expected exactly two launch messages"
}

case_handover_crowded() {
  # Silent same-user peers holding every slot of the running window's socket: a real second start
  # still reaches the window.
  command -v python3 >/dev/null || fail "python3 is not installed"
  start_display
  start_window "$EXE" --gui first
  wait_trace '{"type":"launch","args":"--gui first"}' 30 || fail "no launch message for the first start"
  python3 -c '
import socket, sys, time
held = []
for _ in range(16):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    held.append(s)
open(sys.argv[2], "w").write("held")
time.sleep(60)
' "$XDG_RUNTIME_DIR/Corvela.Single.quenlar" "$WORK/held" &
  PIDS+=($!)
  local i
  wait_until 30 test -s "$WORK/held" || fail "the silent peers could not connect"
  timeout 10 "$EXE" --gui crowded >"$WORK/second.log" 2>&1 || fail "the second start did not end with 0 (it opened a window of its own?)"
  wait_trace '{"type":"launch","args":"--gui crowded"}' 30 || fail "the second start did not reach the window"
  [ "$(xdotool search --onlyvisible --name "$TITLE" | wc -l)" = 1 ] || fail "a second window appeared"
}

case_handover_stopped() {
  # A stopped first instance: the second start opens its own window, and the first, once it goes
  # on, never applies that start's arguments; a later start reaches it as usual.
  start_display
  start_window "$EXE" --gui first
  wait_trace '{"type":"launch","args":"--gui first"}' 30 || fail "no launch message for the first start"
  local first=$WINDOW_PID
  kill -STOP "$first"
  QUENLAR_HOST_TRACE=$WORK/trace2 start_window "$EXE" --gui stopped
  local second=$WINDOW_PID
  local deadline=$(($(now_ms) + 30000))
  until grep -qF revealed "$WORK/trace2" 2>/dev/null; do
    kill -0 "$second" 2>/dev/null || { kill -CONT "$first"; fail "the second start ended without a window"; }
    [ "$(now_ms)" -lt "$deadline" ] || { kill -CONT "$first"; fail "the second start opened no window"; }
    sleep 0.05
  done
  kill -TERM "$second"
  wait_exit "$second" 30
  kill -CONT "$first"
  "$EXE" --gui third >"$WORK/third.log" 2>&1 || fail "the third start failed"
  wait_trace '{"type":"launch","args":"--gui third"}' 30 || fail "the third start did not reach the first window"
  grep -F 'stopped' "$WORK/trace" && fail "the first window applied the arguments of a start that gave up"
  kill -0 "$first" || fail "the first instance ended"
}

case_terminate() {
  # Each signal closes the window through the close sequence: geometry saved, exit 0.
  start_display
  local ini=$XDG_CONFIG_HOME/Halvorn/quenlar.ini sig
  for sig in TERM INT HUP; do
    rm -f "$ini"
    : >"$WORK/trace"
    start_window "$EXE"
    wait_revealed || fail "the window was not revealed ($sig)"
    kill -s "$sig" "$WINDOW_PID"
    wait_exit "$WINDOW_PID" 30
    [ "$EXIT_CODE" = 0 ] || fail "SIG$sig: exit code $EXIT_CODE"
    for v in WinX=520 WinY=210 WinW=880 WinH=660 WinMax=0; do
      grep -qx "$v" "$ini" 2>/dev/null || fail "SIG$sig: preferences lack $v"
    done
  done
}

case_terminate_early() {
  # A signal while the window program is still starting (before it has a window) ends the run
  # through the close sequence with 0, not by the signal.
  start_display
  local sig i
  for sig in TERM INT HUP; do
    : >"$WORK/trace"
    start_window "$EXE"
    for i in $(seq 2000); do
      [ "$(cat /proc/"$WINDOW_PID"/comm 2>/dev/null)" = quenlar-window ] && break
      sleep 0.005
    done
    [ "$(cat /proc/"$WINDOW_PID"/comm 2>/dev/null)" = quenlar-window ] || fail "the window program did not start"
    grep -qF "window" "$WORK/trace" && echo "note: SIG$sig came after the window was made"
    kill -s "$sig" "$WINDOW_PID"
    wait_exit "$WINDOW_PID" 30
    [ "$EXIT_CODE" = 0 ] || fail "SIG$sig while starting: exit code $EXIT_CODE"
    grep -qF "loop-ended" "$WORK/trace" || fail "SIG$sig: the run did not end through its loop"
  done
}

case_zoom_keys() {
  # Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom the page, and the zoom is kept.
  start_display
  start_window "$EXE"
  wait_revealed || fail "the window was not revealed"
  wait_trace "page S__firstFrame" 30 || fail "the page never drew its first frame"  # its buttons answer
  wait_shown "$TITLE"
  wait_focus "$TITLE"
  xdotool mousemove $((WX + WW / 2)) $((WY + WH / 2))
  local ini=$XDG_CONFIG_HOME/Halvorn/quenlar.ini keys want
  # Each row's zoom differs from the one before, so the key file shows when a row took effect.
  while IFS='|' read -r keys want; do
    xdotool $keys
    wait_until 30 grep -qsx "ZoomPermille=$want" "$ini" ||
      fail "after '$keys' zoom is not $want: $(tr '\n' ' ' <"$ini" 2>/dev/null)"
  done <<'ROWS'
key ctrl+plus|1100
key ctrl+plus|1250
key ctrl+minus|1100
key ctrl+0|1000
key ctrl+minus|900
keydown ctrl click 4 keyup ctrl|1000
keydown ctrl click 4 click 4 keyup ctrl|1250
keydown ctrl click 5 keyup ctrl|1100
ROWS
  kill -TERM "$WINDOW_PID"
  wait_exit "$WINDOW_PID" 30
  grep -qx "ZoomPermille=1100" "$ini" || fail "zoom not saved at close"
}

case_title_tap() {
  # A tap on the title bar (press and release at once) must not glue the window to the pointer;
  # pressing, moving and releasing still moves it.
  start_display
  command -v openbox >/dev/null || fail "moving needs the window manager (openbox)"
  start_window "$EXE"
  wait_revealed || fail "the window was not revealed"
  wait_trace "page S__firstFrame" 30 || fail "the page never drew its first frame"  # its buttons answer
  wait_shown "$TITLE"
  local x0=$WX y0=$WY tx=$((WX + WW / 2)) ty=$((WY + 6 + 23))
  xdotool mousemove $tx $ty click 1
  wait_trace "page Sdrag" 30 || fail "the page did not post drag"
  # Proving that nothing follows the pointer needs a pause: a glued window would move with these
  # motions as soon as the window manager reads them, which takes it well under half a second.
  xdotool mousemove $((tx + 150)) $((ty + 100))
  xdotool mousemove $((tx + 180)) $((ty + 130))
  sleep 0.5
  window_geometry "$TITLE"
  [ "$WX,$WY" = "$x0,$y0" ] || fail "a tap glued the window to the pointer: moved to $WX,$WY"
  xdotool mousemove $tx $ty mousedown 1
  wait_until 30 eval '[ "$(grep -c "page Sdrag" "$WORK/trace")" -ge 2 ]' || fail "a press on the title bar posted no drag"
  # Held, the pointer moves in steps until the window follows it (the move begins once the window
  # manager has the request).
  local step=0 deadline=$(($(now_ms) + 30000))
  until geometry_is "$TITLE" "*" && [ "$G_X,$G_Y" != "$x0,$y0" ]; do
    [ "$(now_ms)" -lt "$deadline" ] || { xdotool mouseup 1; fail "dragging the title bar did not move the window"; }
    step=$((step % 50 + 1))
    xdotool mousemove $((tx + 40 + step)) $((ty + 30 + step))
    sleep 0.05
  done
  xdotool mouseup 1
}

case_close() {
  start_display
  start_window "$EXE"
  wait_revealed || fail "the window was not revealed"
  wait_trace "page S__firstFrame" 30 || fail "the page never drew its first frame"  # its buttons answer
  wait_shown "$TITLE"
  # The page's close button: 38 px wide, 8 px from the right of its 46 px title bar, inside the 6 px band.
  xdotool mousemove $((WX + WW - 6 - 8 - 19)) $((WY + 6 + 23)) click 1
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after closing"
  grep -qF "page Sclose" "$WORK/trace" || fail "the page did not post close"
  local ini=$XDG_CONFIG_HOME/Halvorn/quenlar.ini
  [ -f "$ini" ] || fail "no preferences file"
  for v in "WinX=$WX" "WinY=$WY" "WinW=880" "WinH=660" "WinMax=0" "ZoomPermille=1000"; do
    grep -qx "$v" "$ini" || fail "preferences lack $v: $(tr '\n' ' ' <"$ini")"
  done
  # The next start opens where the last one closed.
  printf '[Preferences]\nWinX=100\nWinY=120\nWinW=1000\nWinH=700\nZoomPermille=100\n' >"$ini"
  : >"$WORK/trace"
  start_window "$EXE"
  wait_revealed || fail "the second window was not revealed"
  wait_trace "page S__firstFrame" 30 || fail "the page never drew its first frame"  # its buttons answer
  # Checked when it first shows: a window that moved there afterwards would be a fault.
  wait_shown "$TITLE"
  [ "$WX,$WY,$WW,$WH" = "100,120,1000,700" ] || fail "restored at $WX,$WY ${WW}x${WH}"
  # A saved zoom of 100 permille is applied clamped (0.25) and saved back as such.
  xdotool mousemove $((WX + WW - 6 - 6)) $((WY + 6 + 6)) click 1  # the page at a quarter size
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after the second close"
  grep -qx "ZoomPermille=250" "$ini" || fail "zoom not restored and saved: $(tr '\n' ' ' <"$ini")"
}

case_maximised() {
  start_display
  command -v openbox >/dev/null || fail "maximising needs the window manager (openbox)"
  start_window "$EXE"
  wait_revealed || fail "the window was not revealed"
  wait_trace "page S__firstFrame" 30 || fail "the page never drew its first frame"  # its buttons answer
  wait_shown "$TITLE"
  xdotool mousemove $((WX + WW - 6 - 8 - 42 - 19)) $((WY + 6 + 23)) click 1  # the page's max button
  wait_until 30 geometry_is "$TITLE" "*,*,1920,1080"
  window_geometry "$TITLE"
  [ "$WW,$WH" = "1920,1080" ] || fail "not maximised: ${WW}x${WH}"
  xdotool mousemove $((WX + WW - 8 - 19)) $((WY + 23)) click 1  # no band when maximised
  wait_exit "$WINDOW_PID" 30
  local ini=$XDG_CONFIG_HOME/Halvorn/quenlar.ini
  for v in WinX=520 WinY=210 WinW=880 WinH=660 WinMax=1; do
    grep -qx "$v" "$ini" || fail "preferences lack $v: $(tr '\n' ' ' <"$ini")"
  done
  : >"$WORK/trace"
  start_window "$EXE"
  wait_revealed || fail "the second window was not revealed"
  wait_trace "page S__firstFrame" 30 || fail "the page never drew its first frame"  # its buttons answer
  # Checked when it first shows: it opens maximised, not maximised afterwards.
  wait_shown "$TITLE"
  [ "$WW,$WH" = "1920,1080" ] || fail "the next start did not maximise: ${WW}x${WH}"
  xdotool mousemove $((WX + WW - 8 - 42 - 19)) $((WY + 23)) click 1
  wait_until 30 geometry_is "$TITLE" "520,210,880,660"
  window_geometry "$TITLE"
  [ "$WX,$WY,$WW,$WH" = "520,210,880,660" ] || fail "restored to $WX,$WY ${WW}x${WH}"
}

# What the last screen_shot lacks of the covered window with its splash, one fault a line. The
# five pixels are read in one pass over the picture: on a busy machine each read costs a second.
splash_faults() {
  local px
  read -r -a px < <(convert "$WORK/screen.png" -format "%[hex:p{$((WX + 100)),$((WY + 100))}] \
%[hex:p{$((sx + 10)),$((sy + 1))}] %[hex:p{$((sx + 10)),$((sy + 100))}] \
%[hex:p{$((sx + 35)),$((sy + 58))}] %[hex:p{$sx,$((sy + 100))}]\n" info: 2>/dev/null)
  near "${px[0]:0:6}" 141518 || echo "the page shows before the reveal"
  near "${px[1]:0:6}" 4C8DFF || echo "no splash accent bar"
  near "${px[2]:0:6}" 17191E || echo "no splash background"
  near "${px[3]:0:6}" 4C8DFF || echo "no icon on the splash"
  near "${px[4]:0:6}" 30353F || echo "no border around the splash"
}

case_reveal_timeout() {
  start_display
  local exe
  exe=$(exe_with_module noframe)
  start_window "$exe"
  # Before the reveal the window is on screen but covered in the background colour (no white
  # flash, no page yet), with the splash in its middle. It is looked at from the splash's first
  # drawing on; the reveal comes 1.5 s after navigation, and the screen is taken while the window
  # process is stopped, so the picture shows the state before the reveal however slowly it comes.
  wait_until 60 grep -qE "splash-drawn|revealed" "$WORK/trace" || fail "the splash was never drawn"
  [ "$(trace_line "splash-drawn")" -gt 0 ] && { [ "$(trace_line "revealed")" = 0 ] ||
    [ "$(trace_line "splash-drawn")" -lt "$(trace_line "revealed")" ]; } ||
    fail "revealed before the splash was drawn"
  local sx sy seen="" deadline=$(($(now_ms) + 30000))
  while :; do
    # Read while the window runs: the window manager answers for a window that may still be placed.
    grep -qF "revealed" "$WORK/trace" || window_geometry "No First Frame"
    sx=$((WX + (WW - 440) / 2)) sy=$((WY + (WH - 196) / 2))
    kill -STOP "$WINDOW_PID"
    if grep -qF "revealed" "$WORK/trace"; then
      kill -CONT "$WINDOW_PID"
      break
    fi
    screen_shot
    kill -CONT "$WINDOW_PID"
    if [ -z "$(splash_faults)" ]; then
      seen=1
      break
    fi
    [ "$(now_ms)" -lt "$deadline" ] || fail "$(splash_faults)"
    sleep 0.05
  done
  # A machine too busy to take a picture between the splash's drawing and the reveal has shown
  # the order in the trace above; the picture is checked whenever there was time to take one.
  [ -n "$seen" ] || echo "note: revealed before a picture of the splash could be taken"
  wait_trace "revealed" 30 || fail "a page without a first frame was never revealed"
  wait_pixel $((WX + 100)) $((WY + 100)) 203040 30 || fail "the page is not shown after the reveal"
  grep -qF "page S__firstFrame" "$WORK/trace" && fail "the test page reported a first frame"
  # Keys reach the page at once, without a click into it first.
  xdotool type k
  wait_trace "page Sprobe:key=k" 30 || fail "a key typed into the revealed window did not reach the page"
  # Revealed by a timer, never before it ran out: 1.5 s from navigation's end, or, on a machine
  # too busy to finish navigation in time, 5 s from creation (set just before navigation starts).
  local start nav shown
  start=$(trace_time "navigate folder")
  nav=$(trace_time "navigation-completed")
  shown=$(trace_time "revealed")
  [ -n "$nav" ] || fail "navigation never completed"
  if [ "$(trace_line navigation-completed)" -lt "$(trace_line revealed)" ]; then
    [ $((shown - nav)) -ge 1400000 ] || fail "revealed $(((shown - nav) / 1000)) ms after navigation"
  else
    [ $((shown - start)) -ge 4900000 ] ||
      fail "revealed before navigation ended, $(((shown - start) / 1000)) ms after it began"
  fi
}

case_no_display() {
  local rc
  DISPLAY= WAYLAND_DISPLAY= "$EXE" --gui >"$WORK/quenlar.log" 2>&1
  rc=$?
  [ "$rc" = 1 ] || fail "without a display the window run exited $rc, not 1"
  grep -qF "未找到图形显示" "$WORK/quenlar.log" || fail "no message on standard error: $(cat "$WORK/quenlar.log")"
}

case_webkit_missing() {
  # A system without WebKitGTK: an unusable library of that name comes first on the search path.
  mkdir -p "$WORK/nolib"
  : >"$WORK/nolib/libwebkit2gtk-4.1.so.0"
  local rc text="未检测到 WebKitGTK 4.1 运行时。"
  DISPLAY= WAYLAND_DISPLAY= LD_LIBRARY_PATH="$WORK/nolib" "$EXE" --gui >"$WORK/quenlar.log" 2>&1
  rc=$?
  [ "$rc" = 0 ] || fail "without WebKitGTK and a display the run exited $rc: $(cat "$WORK/quenlar.log")"
  grep -qF "$text" "$WORK/quenlar.log" || fail "no runtime-missing message: $(cat "$WORK/quenlar.log")"
  start_display
  LD_LIBRARY_PATH="$WORK/nolib" start_window "$EXE" --gui
  local dialog="" i
  for i in $(seq 300); do
    dialog=$(xdotool search --onlyvisible --name '^quenlar$' 2>/dev/null | head -n1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no dialog: $(cat "$WORK/quenlar.log")"
  grep -qF "$text" "$WORK/quenlar.log" || fail "the message is not on standard error as well"
  xdotool windowactivate --sync "$dialog" key Return 2>/dev/null || xdotool key Return
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after the runtime-missing message"
}

case_module_missing() {
  # The window module cannot be loaded: the run says so in a dialog as well as on standard error
  # (started from a menu there is no terminal), and ends with 1 once it is dismissed.
  start_display
  mkdir -p "$WORK/bin"
  cp "$EXE" "$WORK/bin/quenlar"
  cp "$(dirname "$EXE")/quenlar-window" "$WORK/bin/quenlar-window" || fail "no window program"
  start_window "$WORK/bin/quenlar" --gui
  local dialog="" i text="无法加载窗口模块"
  for i in $(seq 300); do
    dialog=$(xdotool search --onlyvisible --name '^quenlar$' 2>/dev/null | head -n1)
    [ -n "$dialog" ] && break
    sleep 0.1
  done
  [ -n "$dialog" ] || fail "no dialog: $(cat "$WORK/quenlar.log")"
  grep -qF "$text" "$WORK/quenlar.log" || fail "the message is not on standard error: $(cat "$WORK/quenlar.log")"
  grep -qF "quenlar-window-gtk.so" "$WORK/quenlar.log" || fail "the message does not name the module"
  xdotool windowactivate --sync "$dialog" key Return 2>/dev/null || xdotool key Return
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 1 ] || fail "exit code $EXIT_CODE after the message"
}

case_runtime_missing() {
  start_display
  local exe web=""
  exe=$(exe_with_module noframe)
  start_window "$exe"
  # A web process that dies before the page is shown stands for a runtime that cannot start.
  wait_trace "navigation-completed" 30 || fail "the page did not load"
  for pid in $(cat /proc/"$WINDOW_PID"/task/*/children); do
    grep -q WebKitWebProcess /proc/"$pid"/cmdline 2>/dev/null && web=$pid
  done
  [ -n "$web" ] || fail "no web process below the window process"
  kill -9 "$web"
  wait_trace "error-dialog 未检测到 WebKitGTK 4.1 运行时。" 30 || fail "no runtime-missing message"
  grep -qF "revealed" "$WORK/trace" || fail "the window was not revealed before the message"
  wait_until 30 box_has_focus ||
    fail "the message box did not show with the keyboard focus (box '$(message_box)', focus on '$(xdotool getwindowfocus 2>/dev/null)', windows: $(xdotool search --onlyvisible --pid "$WINDOW_PID" | tr '\n' ' '))"
  xdotool key Return
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after the runtime-missing message"
  # Asked to end while the message is up: the run ends without waiting for the box.
  : >"$WORK/trace"
  start_window "$exe"
  wait_trace "navigation-completed" 30 || fail "the page did not load (second run)"
  web=$(web_process_of "$WINDOW_PID")
  [ -n "$web" ] || fail "no web process below the second window process"
  kill -9 "$web"
  wait_trace "error-dialog" 30 || fail "no runtime-missing message (second run)"
  wait_until 30 message_box >/dev/null || fail "no message box on screen (second run)"
  kill -TERM "$WINDOW_PID"
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after SIGTERM during the message"
}

# The window process's visible window that stands over another (its message box; the box has
# the main window's title).
message_box() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$WINDOW_PID" 2>/dev/null); do
    xprop -id "$w" WM_TRANSIENT_FOR 2>/dev/null | grep -q 'window id' && { echo "$w"; return 0; }
  done
  return 1
}
box_has_focus() {
  local box
  box=$(message_box) && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ]
}

web_process_of() {  # the web process below window process $1
  local pid
  for pid in $(cat /proc/"$1"/task/*/children); do
    grep -q WebKitWebProcess /proc/"$pid"/cmdline 2>/dev/null && { echo "$pid"; return; }
  done
}

case_page_process_killed() {
  # A web process that dies under the shown window takes the page's title bar with it: the page
  # is loaded again and its close button works.
  start_display
  start_window "$EXE"
  # The page has drawn: a busy machine may reveal the window by its timer before that, and a page
  # that dies before its first drawing ends the run as a runtime that cannot start.
  wait_trace "page S__firstFrame" 60 || fail "the page never drew its first frame"
  local web
  web=$(web_process_of "$WINDOW_PID")
  [ -n "$web" ] || fail "no web process below the window process"
  kill -9 "$web"
  wait_trace "page-process-ended" 30 || fail "the host did not see the web process end"
  wait_until 30 eval '[ "$(grep -c "page S__firstFrame" "$WORK/trace")" -ge 2 ]' ||
    fail "the page was not shown again"
  grep -qF "error-dialog" "$WORK/trace" && fail "an error box for a page that had been shown"
  window_geometry "$TITLE"
  xdotool mousemove $((WX + WW - 6 - 8 - 19)) $((WY + 6 + 23)) click 1
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after closing the reloaded page"
}

case_page_reload_stale_run() {
  # The page's process dies while a run of it is in flight (the handler holds the first run six
  # seconds and answers "slow", later runs "fast"). The reloaded page starts as the first load did
  # (this start's arguments, then the second start's) and asks for its run under the same id: it
  # must get its own answer, never the lost page's.
  start_display
  local exe web
  exe=$(exe_with_module reload)
  start_window "$exe" --gui first
  wait_trace 'page Sprobe:launch=--gui first' 30 || fail "the first load got no launch message"
  grep -qF 'page S{"type":"run","id":"h1"' "$WORK/trace" || fail "the first load asked for no run"
  "$exe" --gui second >"$WORK/second.log" 2>&1 || fail "second start failed"
  wait_trace 'page Sprobe:launch=--gui second' 30 || fail "the hand-over did not reach the page"
  web=$(web_process_of "$WINDOW_PID")
  [ -n "$web" ] || fail "no web process below the window process"
  kill -9 "$web"
  wait_trace "page-process-ended" 30 || fail "the host did not see the web process end"
  wait_trace "page Sprobe:result=" 30 || fail "the reloaded page got no answer"
  # The held run's answer is dropped once it comes; anything the page saw of it is traced before.
  wait_trace "stale-result" 30 || fail "the held run was never answered"
  local ended stale got
  ended=$(trace_line "page-process-ended")
  got=$(tail -n +"$ended" "$WORK/trace" | sed -n 's/.*page Sprobe:\(.*\)/\1/p' | tr '\n' '|')
  # Its run's answer and its launch messages (sent after its first frame) may come in either
  # order; the answer is its own, once, and the launches come in the order of the starts.
  case "$got" in *"result=h1=fast|"*) ;; *) fail "the reloaded page saw: $got" ;; esac
  [ "${got/result=h1=fast|/}" = "args=--gui first|launch=--gui first|launch=--gui second|" ] ||
    fail "the reloaded page saw: $got"
  stale=$(trace_line "stale-result")
  [ "$stale" -gt "$ended" ] || fail "the held run was not answered after the page process ended"
  kill -TERM "$WINDOW_PID"
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE at the end"
}

case_page_self_reload_stale_run() {
  # The page reloads itself while its first run is held (six seconds, "slow"); the reloaded page
  # asks for its run under the same id and must get its own answer, never the old document's.
  start_display
  local exe got
  exe=$(exe_with_module reload)
  start_window "$exe" --gui self-reload
  wait_trace 'page Sprobe:args=--gui self-reload (again)' 30 || fail "the page did not reload itself"
  [ "$(grep -c 'page S{"type":"run","id":"h1"' "$WORK/trace")" = 2 ] || fail "not one run per load"
  wait_trace "page Sprobe:result=" 30 || fail "the reloaded page got no answer"
  wait_trace "stale-result" 30 || fail "the old document's run was not dropped"
  got=$(sed -n 's/.*page Sprobe:\(result=.*\)/\1/p' "$WORK/trace" | tr '\n' '|')
  [ "$got" = "result=h1=fast|" ] || fail "the reloaded page saw: $got"
  kill -TERM "$WINDOW_PID"
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE at the end"
}

case_escape() {
  # The test page opens a frame from another origin, then tries to leave its own origin.
  start_display
  local exe
  exe=$(exe_with_module escape)
  start_window "$exe"
  wait_trace "page Sprobe:still-here" 30 || fail "the page did not survive its escape attempts"
  grep -qF "refused https://foreign.invalid/frame" "$WORK/trace" || fail "the foreign frame was not refused"
  grep -qF "refused https://foreign.invalid/top" "$WORK/trace" || fail "leaving the origin was not refused"
  grep -qF "page Sprobe:frame=about:blank;" "$WORK/trace" || fail "the foreign frame loaded"
  grep -qF "refused toolhost:" "$WORK/trace" && fail "a same-origin frame was refused"
  [ "$(grep -c "navigation-completed" "$WORK/trace")" = 1 ] || fail "the page was navigated"
}

case_inline_style() {
  # A web folder that cannot take app.css: the page is shown from memory with the style inlined.
  mkdir -p "$XDG_DATA_HOME/quenlar/web/app.css"
  start_display
  start_driver "$EXE" '["--gui"]'
  wait_revealed || fail "the window was not revealed"
  grep -qF "navigate inline" "$WORK/trace" || fail "the page was not shown from memory"
  local text
  text=$(wd_script "var s=document.getElementById('__inlineAppCss');return s&&s.parentNode===document.head?'head':'none'")
  [ "$text" = head ] || fail "no inlined style sheet: $text"
  text=$(wd_script "return document.title+'|'+getComputedStyle(document.querySelector('.tb')).height")
  [ "$text" = "$TITLE|46px" ] || fail "inline page: $text"
}

case_web_folder_links() {
  # Web folder files that are symbolic links, as dotfile managers make them: the page is shown
  # whole from memory, and the links and the files they point at are left as they are.
  start_display
  start_window "$EXE"
  wait_revealed || fail "the first window was not revealed"
  kill -TERM "$WINDOW_PID"
  wait_exit "$WINDOW_PID" 30
  local web=$XDG_DATA_HOME/quenlar/web f
  mkdir -p "$WORK/dotfiles"
  for f in index.html app.js app.css; do
    mv "$web/$f" "$WORK/dotfiles/$f"
    ln -s "$WORK/dotfiles/$f" "$web/$f"
  done
  echo "// an older script" >"$WORK/dotfiles/app.js"
  cp -a "$WORK/dotfiles" "$WORK/before"
  : >"$WORK/trace"
  start_window "$EXE"
  wait_trace "page S__firstFrame" 30 || fail "the page was not shown"
  grep -qF "navigate inline" "$WORK/trace" || fail "the page was not shown from memory"
  wait_revealed || fail "the window was not revealed"
  # The page's title bar works: its close button ends the run.
  wait_shown "$TITLE"
  xdotool mousemove $((WX + WW - 6 - 8 - 19)) $((WY + 6 + 23)) click 1
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after closing"
  grep -qF "page Sclose" "$WORK/trace" || fail "the page's close button did not work"
  for f in index.html app.js app.css; do
    [ -L "$web/$f" ] || fail "$f is no longer a link"
  done
  diff -r "$WORK/before" "$WORK/dotfiles" >/dev/null || fail "the linked files were changed"
}

case_missing_page() {
  local exe
  exe=$(exe_with_module missing)
  start_display
  start_driver "$exe" '["--gui"]'
  wait_revealed || fail "the window was not revealed"
  grep -qF "navigate missing" "$WORK/trace" || fail "the missing page was not chosen"
  local text
  text=$(wd_script "return document.body.textContent")
  [ "$text" = "<工具>.html 资源缺失（RCDATA 100）" ] || fail "page text: $text"
  text=$(wd_script "return getComputedStyle(document.body).backgroundColor")
  [ "$text" = "rgb(20, 21, 24)" ] || fail "background: $text"
}

case_webdriver() {
  start_display
  start_driver "$EXE" '["--gui","wd args"]'
  wait_revealed || fail "the window was not revealed"
  local title text
  title=$(wd GET "/session/$SID/title" | wd_value)
  [ "$title" = "$TITLE" ] || fail "title: $title"
  text=$(wd_script "return window.__toolLaunchArgs")
  [ "$text" = '--gui \"wd args\"' ] || fail "after start: $text"
  wd_script "window.__seen=[];toolHost.onLaunch(function(a){window.__seen.push(a)});return 1" >/dev/null
  "$EXE" --gui again >"$WORK/second.log" 2>&1 || fail "second start failed"
  for i in $(seq 300); do
    text=$(wd_script "return window.__seen.join(',') + '|' + window.__toolLaunchArgs")
    [ "$text" = "--gui again|--gui again" ] && break
    sleep 0.1
  done
  [ "$text" = "--gui again|--gui again" ] || fail "after hand-over: $text"
  # The host's channel refuses what does not come from the page's own top frame.
  text=$(wd_script "return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.toolhost)")
  [ "$text" = undefined ] || fail "the message handler is visible to the page: $text"
  # A run request goes through the runner to the page service and comes back as a result.
  local body='{"script":"var done=arguments[0];toolHost.run(\"--ui\").then(function(r){done(typeof r.code+\"|\"+typeof r.out)});","args":[]}'
  text=$(wd POST "/session/$SID/execute/async" "$body" | wd_value)
  [ "$text" = "number|string" ] || fail "run answered: $text"
  local element
  element=$(wd POST "/session/$SID/element" '{"using":"css selector","value":".wb.close"}' |
    sed -n 's/.*"element-6066-11e4-a52e-4f735466cecf":"\([^"]*\)".*/\1/p')
  [ -n "$element" ] || fail "no close button"
  wd POST "/session/$SID/element/$element/click" '{}' >/dev/null
  wait_trace "loop-ended" 30 || fail "closing through the page did not end the run"
}

# The page services' cases.
source "$(dirname "$0")/services_cases.sh"

"case_$CASE"
echo "PASS ($CASE)"
