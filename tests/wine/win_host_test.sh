#!/bin/bash
# The Windows build's window host under Wine, on its own Xvfb with openbox. Wine has no WebView2
# runtime, so a window run ends in the runtime-missing message box; everything up to the web view
# is checked: reveal, hand-over of a second start, exit code, geometry in the registry, and the
# backend's pickers, clipboard, registry switches, gate and shell calls through a probe program.
# With a stand-in loader (tests/wine/fake_webview2_loader.cpp) the bring-up after the loader runs
# too. Usage: win_host_test.sh QUENLAR_EXE PROBE_EXE [FAKE_LOADER_DLL]. Exit 0 pass, 1 fail.
set -u
EXE=$(readlink -f "$1")
PROBE=$(readlink -f "$2")
FAKE_LOADER=${3:+$(readlink -f "$3")}
WINE=${WINE:-/usr/lib/wine/wine64}
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
CLASS=Tessaly.WebView2ToolHost.Quenlar
KEY='HKCU\Software\Halvorn\Quenlar'
KEY_MAIN=$KEY

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-wine.XXXXXX")
PIDS=()
FAILS=0
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then
    echo "ok $1"
  else
    echo "FAIL $1"
    FAILS=$((FAILS + 1))
  fi
}
die() {
  echo "FAIL $*"
  [ -f "$WORK/trace" ] && { echo "--- host trace"; cat "$WORK/trace"; }
  # Whether each start had ended, and how: a start that never traced may have exited or hung.
  local rc
  for rc in "$WORK"/run*.rc; do [ -f "$rc" ] && echo "--- $(basename "$rc"): $(cat "$rc")"; done
  program_windows | while read -r w; do echo "--- window $w: $(xdotool getwindowname "$w" 2>/dev/null)"; done
  exit 1
}

command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "SKIP: Xvfb or xdotool missing"; exit 77; }
[ -x "$WINE" ] || { echo "SKIP: no Wine"; exit 77; }

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
PIDS+=($!)
for _ in $(seq 600); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || { echo "SKIP: Xvfb did not start"; exit 77; }
export DISPLAY=":$(head -n1 "$WORK/display")"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local deadline=$(($(now_ms) + $1 * 1000))
  while [ "$(now_ms)" -lt "$deadline" ]; do
    "${@:2}" && return 0
    sleep 0.1
  done
  return 1
}
# The window manager has taken the screen: windows mapped from now on are placed by it.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if command -v openbox >/dev/null; then
  openbox >"$WORK/openbox.log" 2>&1 &
  PIDS+=($!)
  wm=$!
  wait_for 30 eval 'wm_ready || ! kill -0 $wm 2>/dev/null'
  wm_ready || echo "note: openbox did not take the screen: $(head -c 300 "$WORK/openbox.log")"
fi

# A prefix of our own unless the caller gave one; the server is started with this display.
export WINEPREFIX=${WINEPREFIX:-$WORK/prefix} WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
"$WINESERVER" -k >/dev/null 2>&1
"$WINE" wineboot --init >/dev/null 2>&1
"$WINESERVER" -w >/dev/null 2>&1
"$WINESERVER" -p >/dev/null 2>&1
"$WINE" reg delete "$KEY" /f >/dev/null 2>&1
"$WINE" reg delete 'HKCU\Software\Halvorn\QuenlarProbe' /f >/dev/null 2>&1

# The program runs from a folder of its own, with its name (the tool name derives from it).
mkdir -p "$WORK/app" "$WORK/files"
cp "$EXE" "$WORK/app/Quenlar.exe"
export QUENLAR_HOST_TRACE='Z:'$(echo "$WORK/trace" | tr / '\\')
probe() { (cd "$WORK/files" && "$WINE" "$PROBE" "$@" 2>/dev/null | tr -d '\r'); }
winpath() { echo "Z:$1" | tr / '\\'; }

traced() { grep -qF -- "$1" "$WORK/trace" 2>/dev/null; }
line_of() { grep -nF -- "$1" "$WORK/trace" | head -n1 | cut -d: -f1; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
# The program's own windows (Wine names their class after the executable), main and box alike.
program_windows() { xdotool search --onlyvisible --classname 'quenlar.exe' 2>/dev/null; }
geometry() {  # geometry WINDOW: "x y w h"
  xdotool getwindowgeometry --shell "$1" 2>/dev/null | awk -F= '/^(X|Y|WIDTH|HEIGHT)=/{printf "%s ", $2}'
}
pixel() {  # pixel X Y: "#RRGGBB" of the screen
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n1
}
reg_value() {  # reg_value NAME: the value's data as Wine's reg prints it
  "$WINE" reg query "$KEY" /v "$1" 2>/dev/null | tr -d '\r' | awk -v n="$1" '$1 == n {print $3}'
}

# --- the window run ---
(cd "$WORK/app" && "$WINE" Quenlar.exe first "two words" >"$WORK/run1.log" 2>&1; echo $? >"$WORK/run1.rc") &
wait_for 60 traced error-box || die "no runtime-missing message box within 60 s"
check "the window is revealed before the message box" \
  test "$(line_of revealed)" -lt "$(line_of error-box)"
check "the runtime is reported missing because the loader is absent" traced loader-missing
wait_for 30 bash -c "[ \$(xdotool search --onlyvisible --classname 'quenlar.exe' 2>/dev/null | wc -l) -ge 2 ]"
main="" box=""
for w in $(program_windows); do
  read -r x y width height <<<"$(geometry "$w")"
  if [ "$width" -eq 880 ] && [ "$height" -eq 660 ]; then main=$w; else box=$w; fi
done
[ -n "$main" ] && [ -n "$box" ] || { for w in $(program_windows); do echo "window $w: $(geometry "$w")"; done; die "host window and message box not both visible"; }
read -r mx my mw mh <<<"$(geometry "$main")"
read -r bx by bw bh <<<"$(geometry "$box")"
check "the first window is 880 x 660, centred on the 1280 x 800 screen" \
  test "$mx $my" = "200 70"
check "the message box lies over the host window" \
  test "$bx" -gt "$mx" -a "$by" -gt "$my" -a $((bx + bw)) -lt $((mx + mw)) -a $((by + bh)) -lt $((my + mh))
inside=$(pixel $((mx + 20)) $((my + 20)))
check "the host window shows the dark background ($inside)" test "$inside" = "#141518"
check "the message box is drawn above it" test "$(pixel $((bx + bw / 2)) $((by + bh / 2)))" != "#141518"
import -window root "$WORK/revealed.png" 2>/dev/null
# The 6-pixel band resizes, the rest is the page's: HTTOPLEFT 13, HTTOP 12, HTRIGHT 11,
# HTBOTTOMLEFT 16, HTCLIENT 1, at client points of the 880 x 660 window.
hits=""
for point in "5 5" "6 5" "874 100" "5 654" "100 100"; do
  hits="$hits $(probe hittest "$CLASS" $point | tr -d '[:space:]')"
done
check "hit testing answers the band's edges and corners (got$hits)" test "$hits" = " 13 12 11 16 1"

# A second start hands its arguments over and ends at once with 0.
# Bounded generously (a start under Wine is slow on a busy machine): a hand-over that waited for
# the first window would hang here.
start=$(now_ms)
(cd "$WORK/app" && timeout 30 "$WINE" Quenlar.exe second "with space" >/dev/null 2>&1)
rc=$?
check "a second start ends within 30 s" test "$rc" -ne 124
check "a second start exits with 0" test "$rc" -eq 0
echo "note: the second start took $(($(now_ms) - start)) ms"
check "the first instance received the arguments through WM_COPYDATA" \
  wait_for 5 traced 'activation second "with space"'
check "the second start opened no window of its own" \
  test "$(program_windows | wc -l)" -eq 2

# The end of a move saves the placement.
xdotool windowmove "$main" 100 60 2>/dev/null
# The end of the move is sent once the window is there on screen and in Wine's own books.
wait_for 30 eval '[ "$(geometry "$main" | cut -d" " -f1-2)" = "100 60" ] && [ "$(probe position "$CLASS")" = "100 60" ]' ||
  echo "note: the window is at $(geometry "$main"), for Wine at $(probe position "$CLASS")"
check "the end of a move reaches the window" probe exitsizemove "$CLASS"
check "WinX is saved" test "$(reg_value WinX)" = "0x64"
check "WinY is saved" test "$(reg_value WinY)" = "0x3c"
check "WinW is saved" test "$(reg_value WinW)" = "0x370"
check "WinH is saved" test "$(reg_value WinH)" = "0x294"
check "WinMax is saved" test "$(reg_value WinMax)" = "0x0"

# Dismissing the box ends the run with 0. The box is closed as its close button would, not with
# a key: under load a Return sent to this box with xdotool also closed the next run's box the
# moment it opened (2 of 3 runs), before the test could see that run's window.
# The probe posts WM_CLOSE once it finds the box, which shows a moment after the trace says so.
close_box() { wait_for 30 eval 'probe close "#32770" >/dev/null'; }
close_box
wait_for 60 test -s "$WORK/run1.rc"
check "dismissing the message box ends the run" test -s "$WORK/run1.rc"
check "the run ends with 0" test "$(cat "$WORK/run1.rc" 2>/dev/null)" = "0"
check "the message loop ended" traced loop-ended

# The next start opens where the last one was left.
rm -f "$WORK/trace"
(cd "$WORK/app" && "$WINE" Quenlar.exe >/dev/null 2>&1; echo $? >"$WORK/run2.rc") &
wait_for 60 traced error-box || die "second run: no message box"
main_window() {  # the visible 880 x 660 window of the program
  local w
  for w in $(program_windows); do
    read -r x y width height <<<"$(geometry "$w")"
    [ "$width" -eq 880 ] && [ "$height" -eq 660 ] && { echo "$w"; return 0; }
  done
  return 1
}
wait_for 30 main_window >/dev/null || die "second run: its window is not on screen"
main2=$(main_window)
check "the next start opens at the saved position" test "$(geometry "$main2" | cut -d' ' -f1-2)" = "100 60"
close_box
wait_for 60 test -s "$WORK/run2.rc"
check "the second run ends with 0" test "$(cat "$WORK/run2.rc" 2>/dev/null)" = "0"

# --- the backend's services through the probe ---
out=$(probe clipboard)
echo "$out" | sed 's/^/  clipboard: /'
check "clipboard text round trips and a busy clipboard is handled" test $? -eq 0 -a -n "$out" -a -z "$(echo "$out" | grep FAIL)"

out=$(probe prefs QuenlarProbe)
echo "$out" | sed 's/^/  prefs: /'
check "registry preferences round trip through the backend" test -z "$(echo "$out" | grep FAIL)" -a -n "$out"
KEY='HKCU\Software\Halvorn\QuenlarProbe'
check "SaveWinSize lands in the registry as a DWORD 0" test "$(reg_value SaveWinSize)" = "0x0"
check "SaveWinPos lands in the registry as a DWORD 1" test "$(reg_value SaveWinPos)" = "0x1"
check "ZoomPermille lands in the registry" test "$(reg_value ZoomPermille)" = "0x4d2"
"$WINE" reg add "$KEY" /v WinW /t REG_SZ /d 900 /f >/dev/null 2>&1
check "a value of another type reads as absent" bash -c "[ -z \"\$(cd '$WORK/files' && '$WINE' '$PROBE' prefs-wrong-type QuenlarProbe WinW | grep FAIL)\" ]"

# Pickers: the dialog is driven with the keyboard.
# Wine's own view of the picker titled "Quenlar probe pick": in front, with a control focused;
# prints "focus=CLASS text=TEXT".
picker_focus() { probe focus 'Quenlar probe pick'; }
# The picker is on screen, active for the window manager and in front with a focused control for
# Wine: a key sent before Wine has moved its focus there can be lost under load.
wait_picker() {
  wait_for 30 eval 'visible "Quenlar probe pick" >/dev/null' || return 1
  xdotool windowactivate --sync "$(visible 'Quenlar probe pick' | head -n1)" 2>/dev/null
  wait_for 30 eval '[ "$(xdotool getactivewindow 2>/dev/null)" = "$(visible "Quenlar probe pick" | head -n1)" ]' &&
    wait_for 30 eval 'picker_focus >/dev/null'
}
pick() {  # pick TYPED-TEXT FINAL-KEY PROBE-ARGS...: runs the dialog, feeds it, prints the answer
  local typed=$1 key=$2
  shift 2
  rm -f "$WORK/pick.out"
  # Its output goes to the file only: a dialog left open must not hold the caller's $(...).
  (probe pick "$@" >"$WORK/pick.out"; echo done >>"$WORK/pick.out") >/dev/null 2>&1 &
  wait_picker || { echo "no picker with the keyboard focus"; return 1; }
  if [ -n "$typed" ]; then
    xdotool type --delay 10 "$typed"
    # Every typed key has reached the focused field before the final key goes.
    wait_for 30 eval '[ "$(picker_focus | sed "s/^focus=[^ ]* text=//")" = "$typed" ]' ||
      echo "the picker's field does not hold the typed text: $(picker_focus)"
  fi
  xdotool key "$key" 2>/dev/null
  wait_for 30 grep -q done "$WORK/pick.out" || echo "no answer from the picker: $(picker_focus)"
  cat "$WORK/pick.out"
}
echo hello >"$WORK/files/a.txt"
out=$(pick "$(winpath "$WORK/files/a.txt")" Return open)
check "open picker answers the chosen file" grep -qxF "path=$(winpath "$WORK/files/a.txt")" <<<"$out"
check "open picker does not report a cancel" grep -qx "cancel=0" <<<"$out"
out=$(pick "" Return save report.txt)
check "save picker proposes the default name" grep -q '^path=.*\\report\.txt$' <<<"$out"
out=$(pick "" Escape save report.txt)
check "a cancelled picker answers cancel and no path" test "$(grep -c '^path=' <<<"$out")" -eq 0 -a -n "$(grep -x 'cancel=1' <<<"$out")"

# The page's requests through the host's dispatcher to the Win32 services.
"$WINE" reg delete 'HKCU\Software\Halvorn\QuenlarPage' /f >/dev/null 2>&1
out=$(probe page QuenlarPage \
  '{"type":"clipboard","id":"c1","op":"write","text":"剪贴 \"ok\""}' \
  '{"type":"clipboard","id":"c2","op":"read"}' \
  '{"type":"winpref","id":"w1","op":"set","saveSize":false}' \
  '{"type":"winpref","id":"w2","op":"get"}' \
  '{"type":"openUrl","id":"o1","url":"ftp://example.com/"}' \
  '{"type":"openPath","id":"o2","path":"'"$(winpath "$WORK/files/missing.txt" | sed 's/\\/\\\\/g')"'"}')
echo "$out" | sed 's/^/  page: /'
expected='{"type":"clipboard","id":"c1","ok":true,"text":""}
{"type":"clipboard","id":"c2","ok":true,"text":"剪贴 \"ok\""}
{"type":"action","id":"w1","ok":true,"saveSize":false,"savePos":true}
{"type":"action","id":"w2","ok":true,"saveSize":false,"savePos":true}
{"type":"action","id":"o1","ok":false}
{"type":"action","id":"o2","ok":false}'
check "page requests: clipboard, window switches and opening answer as the page expects" \
  test "$out" = "$expected"
KEY='HKCU\Software\Halvorn\QuenlarPage'
check "the window switches land in the registry" \
  test "$(reg_value SaveWinSize) $(reg_value SaveWinPos)" = "0x0 0x1"
rm -f "$WORK/pick.out"
(probe page QuenlarPage '{"type":"pick","id":"p1","mode":"save","defaultName":"page.txt","title":"Quenlar probe pick","filter":"*.txt"}' >"$WORK/pick.out"; echo done >>"$WORK/pick.out") &
if wait_picker; then
  xdotool key Return 2>/dev/null
  wait_for 30 grep -q done "$WORK/pick.out"
fi
check "a page's pick request answers the chosen path" \
  grep -q '^{"type":"pick","id":"p1","cancel":false,"path":".*\\\\page\.txt","paths":\[".*page\.txt"\]}$' "$WORK/pick.out"

# Gate: a mutex without a window lets a start run on as a normal instance without the mutex.
# Straight to the file: a pipe would hold the line back until the probe ends.
(cd "$WORK/files" && "$WINE" "$PROBE" hold QuenlarGate >"$WORK/hold.out" 2>/dev/null) &
wait_for 10 grep -q holding=1 "$WORK/hold.out"
check "mutex without a window: no hand-over, no mutex" \
  test "$(probe gate QuenlarGate Quenlar.Gate.Class args)" = "handedOver=0 mutex=0"
check "a free name: this start keeps the mutex" \
  test "$(probe gate QuenlarGate2 Quenlar.Gate.Class args)" = "handedOver=0 mutex=1"

# Shell: a failing open says so; the relaunch starts the executable with its parameters.
check "opening a missing file answers false" test "$(probe open "$(winpath "$WORK/files/missing.txt")")" = "opened=0"
check "the relaunch starts the program" \
  test "$(probe relaunch "marker $(winpath "$WORK/files/marker.txt") \"relaunched ok\"")" = "relaunched=1"
check "the relaunched copy got its parameters" wait_for 10 grep -qsx "relaunched ok" "$WORK/files/marker.txt"

# --- the bring-up with a stand-in runtime ---
# The stand-in loader records the host's calls and plays the page's messages back, so the steps
# after the loader run: environment, controller, settings, scripts, folder mapping, navigation,
# the first frame, replies, a second start and the close.
if [ -n "$FAKE_LOADER" ]; then
  rm -f "$WORK/trace"
  "$WINE" reg delete "$KEY_MAIN" /f >/dev/null 2>&1
  mkdir -p "$WORK/fake"
  cp "$EXE" "$WORK/fake/Quenlar.exe"
  cp "$FAKE_LOADER" "$WORK/fake/WebView2Loader.dll"
  export FAKE_WEBVIEW2_LOG=$(winpath "$WORK/fake.log")
  (cd "$WORK/fake" && FAKE_WEBVIEW2_MESSAGES='__firstFrame|{"type":"winpref","id":"w","op":"get"}|__theme:light|!navigate:https://example.com/|!navigate:https://quenlar-app.localhost/index.html|!open:https://quenlar-app.localhost/index.html|!drop:C:\Media\a b#1.png|!render-exited|__firstFrame' \
    "$WINE" Quenlar.exe first >/dev/null 2>&1; echo $? >"$WORK/fake.rc") &
  wait_for 60 traced 'page-process-ended' || die "stand-in runtime: the page's messages did not arrive"
  wait_for 5 bash -c "[ \$(grep -c '^navigate ' '$WORK/fake.log') -ge 2 ]"
  wait_for 5 bash -c "[ \$(grep -c '^json {\"type\":\"launch\"' '$WORK/fake.log') -ge 2 ]"
  # Bounds, visibility and focus follow the window manager's timing; the rest keeps its order.
  calls() { grep -v '^bounds\|^visible\|^focus' "$WORK/fake.log" | tr -d '\r'; }
  expected="create browser=(none) data=$(winpath "$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | head -n1)" | sed 's|^Z:.*drive_c|C:|')\\Corvela\\Quenlar options=none background=FF141518
controller $CLASS
background 255,20,21,24
context-menus 0
status-bar 0
devtools 0
accelerator-keys
filter https://quenlar-media.localhost/* 0
script window.__toolExeName=\"Quenlar.exe\";windo
script (function(){function p(){try{if(window.c
map quenlar-app.localhost $(winpath "$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | head -n1)" | sed 's|^Z:.*drive_c|C:|')\\Quenlar\\web 1
navigate https://quenlar-app.localhost/index.html
json {\"type\":\"launch\",\"args\":\"first\"}
string __hostShown
json {\"type\":\"action\",\"id\":\"w\",\"ok\":true,\"saveSize\":true,\"savePos\":true}
background 255,243,245,249
navigation-cancelled https://example.com/
navigation-allowed https://quenlar-app.localhost/index.html
new-window handled
json {\"type\":\"drop\",\"paths\":[\"C:\\\\Media\\\\a b#1.png\"]}
map quenlar-app.localhost $(winpath "$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | head -n1)" | sed 's|^Z:.*drive_c|C:|')\\Quenlar\\web 1
navigate https://quenlar-app.localhost/index.html
json {\"type\":\"launch\",\"args\":\"first\"}"
  if [ "$(calls)" = "$expected" ]; then echo "ok the web view is brought up, served and driven in order"; else
    echo "FAIL the web view is brought up, served and driven in order"; FAILS=$((FAILS + 1))
    diff <(echo "$expected") <(calls) | sed 's/^/  /'
  fi
  check "the web view takes the window's focus" grep -qx 'focus 0' "$WORK/fake.log"
  check "a page process that ends under the shown window is loaded again" traced page-process-ended
  check "the page was written to the web folder" \
    test -s "$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local | head -n1)/Quenlar/web/index.html"
  nav=$(grep -F navigation-completed "$WORK/trace" | head -n1 | cut -d' ' -f1)
  shown=$(grep -F revealed "$WORK/trace" | head -n1 | cut -d' ' -f1)
  check "the first frame reveals the window at once" \
    test -n "$nav" -a -n "$shown" -a $((shown - nav)) -lt 1000 -a "$(line_of 'page S__firstFrame')" -lt "$(line_of revealed)"
  (cd "$WORK/fake" && timeout 30 "$WINE" Quenlar.exe later >/dev/null 2>&1)
  check "a second start exits with 0" test $? -eq 0
  check "its arguments reach the page as a script and a launch message" wait_for 5 bash -c \
    "grep -qxF 'execute window.__toolLaunchArgs=\"later\";' '$WORK/fake.log' && grep -qxF 'json {\"type\":\"launch\",\"args\":\"later\"}' '$WORK/fake.log'"
  check "the window is asked to close" probe close "$CLASS"
  wait_for 20 test -s "$WORK/fake.rc"
  check "closing the window ends the run with 0" test "$(cat "$WORK/fake.rc" 2>/dev/null)" = "0"
  KEY=$KEY_MAIN
  check "the close saves the zoom" test "$(reg_value ZoomPermille)" = "0x3e8"

  # A page that never reports its first frame: revealed by the timer, 1500 ms after the
  # navigation completed.
  rm -f "$WORK/trace" "$WORK/fake.rc"
  (cd "$WORK/fake" && "$WINE" Quenlar.exe >/dev/null 2>&1; echo $? >"$WORK/fake.rc") &
  wait_for 60 traced revealed || die "stand-in runtime: no reveal without a first frame"
  nav=$(grep -F navigation-completed "$WORK/trace" | head -n1 | cut -d' ' -f1)
  shown=$(grep -F revealed "$WORK/trace" | head -n1 | cut -d' ' -f1)
  check "without a first frame the reveal waits for its timer ($((shown - nav)) ms)" \
    test -n "$nav" -a $((shown - nav)) -ge 1400
  probe close "$CLASS" >/dev/null
  wait_for 20 test -s "$WORK/fake.rc"

  # A runtime that fails to create its environment: the runtime-missing box, then exit 0.
  rm -f "$WORK/trace" "$WORK/fake.rc"
  (cd "$WORK/fake" && FAKE_WEBVIEW2_FAIL=environment "$WINE" Quenlar.exe >/dev/null 2>&1; echo $? >"$WORK/fake.rc") &
  wait_for 60 traced error-box || die "stand-in runtime: no message box after a failed environment"
  check "a failed environment is reported after the loader was found" bash -c "! grep -q loader-missing '$WORK/trace'"
  close_box
  wait_for 60 test -s "$WORK/fake.rc"
  check "the failed start ends with 0" test "$(cat "$WORK/fake.rc" 2>/dev/null)" = "0"
fi

echo "$FAILS failed"
[ "$FAILS" -eq 0 ]
