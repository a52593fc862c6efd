# Window cases of the page's services, sourced by window_test.sh. The services test page posts
# the request a later start hands over ("req key=value ..."); the host's replies are read from
# its trace, where every message to the page is logged.

services_window() {  # starts the services test page and waits for it
  SERVICES_EXE=$(exe_with_module services)
  start_window "$SERVICES_EXE" --gui
  wait_revealed || fail "the window was not revealed"
  wait_trace '{"type":"launch"' 30 || fail "the page got no launch message"
}

send() {  # send ARGS...: a second start hands its arguments to the page
  "$SERVICES_EXE" --gui "$@" >>"$WORK/send.log" 2>&1 || fail "a second start failed: $*"
}

wait_window() {  # wait_window TITLE: a visible window with this title appears
  wait_until 30 is_shown "$1" || fail "no window titled '$1'"
}
wait_chooser() {  # wait_chooser TITLE: the file chooser is on screen and takes the keys
  wait_window "$1"
  # Raised as a click on it would: a main window shown late may have taken the focus.
  xdotool windowactivate --sync "$(shown_window "$1")" 2>/dev/null
  wait_focus "$1"
}
# The window process's visible window whose title is none of the given ones (a box it opened).
other_window() {
  local w name t
  for w in $(xdotool search --onlyvisible --pid "$WINDOW_PID" 2>/dev/null); do
    name=$(xdotool getwindowname "$w" 2>/dev/null)
    for t in "$@"; do [ "$name" = "$t" ] && continue 2; done
    echo "$w"
    return 0
  done
  return 1
}

case_services_pick_signal() {
  # Each end signal while a file chooser is open ends the run: the chooser goes with the window,
  # the process exits 0 and no answer is delivered to the gone page.
  start_display
  local sig
  for sig in TERM INT HUP; do
    : >"$WORK/trace"
    services_window
    send req type=pick id=pk mode=open title=PickSignal
    wait_window PickSignal
    kill -s "$sig" "$WINDOW_PID"
    wait_exit "$WINDOW_PID" 30
    [ "$EXIT_CODE" = 0 ] || fail "SIG$sig: exit code $EXIT_CODE"
    grep -qF "loop-ended" "$WORK/trace" || fail "SIG$sig: the loop did not end"
    grep -qF 'Deliver({"type":"pick"' "$WORK/trace" && fail "SIG$sig: an answer went to the gone page"
    xdotool search --onlyvisible --name PickSignal >/dev/null 2>&1 && fail "SIG$sig: the chooser stayed"
  done
  return 0
}

case_services_pick_twice() {
  # A second pick while a chooser is open (a fast double-click) answers a cancel at once and
  # opens no second chooser; a signal then ends the run with the first chooser still open.
  start_display
  services_window
  send req type=pick id=pa mode=open title=PickFirst
  wait_window PickFirst
  send req type=pick id=pb mode=open title=PickSecond
  wait_trace 'Deliver({"type":"pick","id":"pb","cancel":true,"path":"","paths":[]})' 30 ||
    fail "the second pick was not answered with a cancel"
  xdotool search --onlyvisible --name PickSecond >/dev/null 2>&1 && fail "a second chooser opened"
  xdotool search --onlyvisible --name PickFirst >/dev/null 2>&1 || fail "the first chooser went"
  kill -TERM "$WINDOW_PID"
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
  grep -qF 'Deliver({"type":"pick","id":"pa"' "$WORK/trace" && fail "an answer went to the gone page"
  return 0
}

case_services_pick() {
  start_display
  # GTK's folder chooser starts in Recent, where a typed folder is not taken; start in a folder.
  mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
  printf "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n" >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
  export GSETTINGS_BACKEND=keyfile
  services_window
  local files=$WORK/files
  mkdir -p "$files"
  echo a >"$files/a.txt"
  echo b >"$files/b.md"
  # Several files, answered in the dialog's order (by name), the first as path.
  mkdir -p "$files/m"
  touch "$files/m/c.txt" "$files/m/a.txt" "$files/m/b.txt"
  send req type=pick id=p0 mode=multi title=PickMulti
  wait_chooser PickMulti
  # The chooser shows its location entry at once on ctrl+l, so the keys after it go there.
  # GTK's chooser loads a folder's listing (for the list and for the entry's completion) in the
  # background and shows nothing of that outside the dialog: the pauses below give it that time.
  xdotool key ctrl+l
  xdotool type --delay 20 "$files/m/"
  sleep 1
  xdotool key Return  # into the folder
  sleep 1
  xdotool key ctrl+a Return
  local m=$files/m
  wait_trace "{\"type\":\"pick\",\"id\":\"p0\",\"cancel\":false,\"path\":\"$m/a.txt\",\"paths\":[\"$m/a.txt\",\"$m/b.txt\",\"$m/c.txt\"]}" 30 ||
    fail "no pick reply with the three files in order"
  # A folder, with the page's file filter in place (it does not hide folders).
  mkdir -p "$files/sub"
  send req type=pick id=p5 kind=folder title=PickFolder 'filter=*.txt'
  wait_chooser PickFolder
  xdotool key ctrl+l
  xdotool type --delay 20 "$files/sub"
  sleep 1
  xdotool key Return
  wait_trace "{\"type\":\"pick\",\"id\":\"p5\",\"cancel\":false,\"path\":\"$files/sub\",\"paths\":[\"$files/sub\"]}" 30 ||
    fail "no pick reply with the folder"
  send req type=pick id=p1 mode=open title=PickOpen 'filter=Text|*.TXT'
  wait_chooser PickOpen
  # The location entry first: a "/" typed into the list opens it and loses the next keys.
  xdotool key ctrl+l
  xdotool type --delay 20 "$files/a.txt"
  sleep 1  # the entry completes what is typed; Return waits for it
  xdotool key Return
  wait_trace "{\"type\":\"pick\",\"id\":\"p1\",\"cancel\":false,\"path\":\"$files/a.txt\",\"paths\":[\"$files/a.txt\"]}" 30 ||
    fail "no pick reply with the typed file"
  # A save over an existing file asks first; cancelling both dialogs answers the cancel form.
  send req type=pick id=p2 mode=save title=PickSave defaultName=out.txt
  wait_chooser PickSave
  xdotool key ctrl+a
  xdotool type --delay 20 "$files/b.md"
  sleep 1
  xdotool key Return
  local ask
  wait_until 30 eval 'ask=$(other_window "Services Test" PickSave)' || fail "replacing an existing file did not ask"
  grep -qF '"type":"pick","id":"p2","cancel"' "$WORK/trace" && fail "an existing file was replaced without asking"
  wait_until 30 eval '[ "$(xdotool getwindowfocus 2>/dev/null)" = "$ask" ]' || fail "the question did not take the keys"
  xdotool key Escape
  wait_focus PickSave
  xdotool key Escape
  wait_trace '{"type":"pick","id":"p2","cancel":true,"path":"","paths":[]}' 30 || fail "no cancel reply"
  send req type=pick id=p3 mode=save title=PickName defaultName=new.txt
  wait_chooser PickName
  xdotool key ctrl+a
  xdotool type --delay 20 "$files/new.txt"
  sleep 1
  xdotool key Return
  wait_trace "{\"type\":\"pick\",\"id\":\"p3\",\"cancel\":false,\"path\":\"$files/new.txt\"," 30 ||
    fail "no save reply"
  [ "$(grep -c 'Deliver({"type":"pick"' "$WORK/trace")" = 5 ] || fail "not exactly one reply per request"
}

case_services_clipboard() {
  command -v xclip >/dev/null || fail "xclip is not installed"
  start_display
  services_window
  send req type=clipboard id=c1 op=write text=from-page-中
  wait_trace '{"type":"clipboard","id":"c1","ok":true,"text":""}' 30 || fail "no write reply"
  local text
  text=$(xclip -o -selection clipboard 2>&1)
  [ "$text" = "from-page-中" ] || fail "another client reads '$text'"
  # An empty text is a text: the clipboard holds it, not nothing.
  send req type=clipboard id=c0 op=write text=
  wait_trace '{"type":"clipboard","id":"c0","ok":true,"text":""}' 30 || fail "no reply to an empty write"
  text=$(xclip -o -selection clipboard 2>&1) || fail "the empty text is not on the clipboard: $text"
  [ -z "$text" ] || fail "the clipboard holds '$text' after an empty write"
  printf 'from "xclip"\tend' | xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
  PIDS+=($!)
  wait_until 30 eval '[ "$(xclip -o -selection clipboard 2>/dev/null)" = "$(printf "from \"xclip\"\tend")" ]' ||
    fail "xclip did not take the clipboard"
  send req type=clipboard id=c2 op=read
  wait_trace '{"type":"clipboard","id":"c2","ok":true,"text":"from \"xclip\"\tend"}' 30 ||
    fail "the page did not read the other client's text"
  kill "${PIDS[-1]}"
  convert -size 2x2 xc:red "$WORK/red.png"
  xclip -quiet -selection clipboard -t image/png -i "$WORK/red.png" >/dev/null 2>&1 &
  PIDS+=($!)
  wait_until 30 eval 'xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx image/png' ||
    fail "xclip did not take the clipboard with the image"
  send req type=clipboard id=c3
  wait_trace '{"type":"clipboard","id":"c3","ok":true,"text":""}' 30 || fail "an image-only clipboard"
}

case_services_open() {
  start_display
  # A recording default handler for web addresses and text files.
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$WORK/files"
  # It also records the rendering variables the window sets for its own web processes only.
  printf '#!/bin/sh\nenv | grep ^WEBKIT_ >>"%s"\nprintf "%%s\\n" "$@" >>"%s"\n' "$WORK/env" "$WORK/opened" \
    >"$WORK/recorder.sh"
  chmod +x "$WORK/recorder.sh"
  printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/plain;\n' \
    "$WORK/recorder.sh" >"$XDG_DATA_HOME/applications/recorder.desktop"
  printf '[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\ntext/plain=recorder.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"
  echo text >"$WORK/files/a.txt"
  services_window
  local row id field target ok
  # id field target ok
  while read -r id field target ok; do
    send req type=$([ "$field" = url ] && echo openUrl || echo openPath) "id=$id" "$field=$target"
    wait_trace "{\"type\":\"action\",\"id\":\"$id\",\"ok\":$ok}" 30 || fail "$id ($target) did not answer ok=$ok"
  done <<EOF
u1 url HTTPS://example.com/a?b=1 true
u2 url http:// true
u3 url ftp://example.com/ false
u4 url mailto:someone@example.com false
u5 url example.com false
p1 path $WORK/files/a.txt true
p2 path $WORK/files/missing.txt false
EOF
  wait_until 30 eval '[ "$(wc -l <"$WORK/opened" 2>/dev/null)" = 3 ]'
  local opened
  opened=$(tr '\n' '|' <"$WORK/opened" 2>/dev/null)
  [ "$opened" = "HTTPS://example.com/a?b=1|http://|$WORK/files/a.txt|" ] || fail "opened: $opened"
  [ ! -s "$WORK/env" ] || fail "an opened program inherited: $(tr '\n' ' ' <"$WORK/env")"
  # The window switches: kept in the key file at once.
  send req type=winpref id=w1 op=set saveSize=false
  wait_trace '{"type":"action","id":"w1","ok":true,"saveSize":false,"savePos":true}' 30 || fail "no winpref reply"
  local ini=$XDG_CONFIG_HOME/Halvorn/quenlar.ini
  grep -qx SaveWinSize=0 "$ini" && grep -qx SaveWinPos=1 "$ini" || fail "key file: $(tr '\n' ' ' <"$ini")"
}

case_services_relaunch() {
  # The elevated program is the executable itself, whatever its folder is named ("=" would make
  # env read it as an assignment), and the relaunch answers ok only once that program runs.
  start_display
  mkdir -p "$WORK/fakebin" "$WORK/t"
  cat >"$WORK/fakebin/pkexec" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >"$WORK/pkexec.args"
case "\$(cat "$WORK/pkexec.mode")" in
  decline) exit 126 ;;
  fail) exec env -i TMPDIR="$WORK/t" /bin/sh -c 'exec "\$0" "\$@"' "\$@" ;;
esac
exec sleep 3
EOF
  chmod +x "$WORK/fakebin/pkexec"
  exe_with_module services >/dev/null
  mkdir -p "$WORK/a=b"
  cp -a "$WORK/bin/." "$WORK/a=b/"
  SERVICES_EXE="$WORK/a=b/quenlar"
  PATH="$WORK/fakebin:$PATH" start_window "$SERVICES_EXE" --gui
  wait_revealed || fail "the window was not revealed"
  wait_trace '{"type":"launch"' 30 || fail "the page got no launch message"
  local mode id ok args
  # A declined prompt, and an elevated copy that ends at once (here without a display): both
  # answer ok=false and keep the window.
  for mode in decline fail; do
    id=r-$mode
    echo "$mode" >"$WORK/pkexec.mode"
    send req type=relaunchAdmin "id=$id" "args=touch%20$WORK/x"
    wait_trace "{\"type\":\"action\",\"id\":\"$id\",\"ok\":false}" 30 || fail "$mode: no answer ok=false"
    args=$(tr '\n' '|' <"$WORK/pkexec.args")
    [ "$args" = "$SERVICES_EXE|touch|$WORK/x|" ] || fail "$mode: pkexec got: $args"
    kill -0 "$WINDOW_PID" || fail "$mode: the window closed"
  done
  [ -e "$WORK/x" ] && fail "another program ran elevated"
  # Without args the current launch arguments, which the last start forwarded, are used.
  echo accept >"$WORK/pkexec.mode"
  send req type=relaunchAdmin id=r3
  wait_trace '{"type":"action","id":"r3","ok":true}' 30 || fail "an accepted relaunch did not answer ok=true"
  args=$(tr '\n' '|' <"$WORK/pkexec.args")
  [ "$args" = "$SERVICES_EXE|--gui|req|type=relaunchAdmin|id=r3|" ] || fail "pkexec got: $args"
  wait_exit "$WINDOW_PID" 30
  [ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE after the relaunch"
  # No pkexec at all.
  if ! PATH=/usr/bin:/bin command -v pkexec >/dev/null; then
    : >"$WORK/trace"
    PATH=/usr/bin:/bin services_window
    send req type=relaunchAdmin id=r4
    wait_trace '{"type":"action","id":"r4","ok":false}' 30 || fail "a missing pkexec did not answer ok=false"
  fi
}

# http_get URL [RANGE]: sets CODE; headers in $WORK/h, body in $WORK/b.
http_get() {
  CODE=$(curl -s --path-as-is -o "$WORK/b" -D "$WORK/h" -w '%{http_code}' ${2:+-H "Range: $2"} "$1")
}
header() { grep -i "^$1:" "$WORK/h" | head -n1 | cut -d' ' -f2- | tr -d '\r'; }

case_services_media() {
  command -v curl >/dev/null || fail "curl is not installed"
  start_display
  local media=$WORK/media
  mkdir -p "$media/sub"
  printf hello >"$media/a b.txt"
  printf png >"$media/sub/x.png"
  printf ab >"$media/a..b"
  : >"$media/empty.wav"
  head -c 10000000 /dev/urandom >"$media/big.mp4"
  echo secret >"$WORK/secret.txt"
  services_window
  send req type=mapFolder id=m1 "path=$media/"
  wait_trace '"type":"result","id":"m1","ok":true' 30 || fail "the folder was not mapped"
  local base
  base=$(grep -o '"id":"m1","ok":true,"host":"[^"]*","baseUrl":"[^"]*"' "$WORK/trace" | sed 's/.*"baseUrl":"//;s/"$//')
  [[ "$base" =~ ^http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/1/$ ]] || fail "base URL: $base"
  grep -qF "\"host\":\"$(echo "$base" | cut -d/ -f3)\"" "$WORK/trace" || fail "host does not name the server"
  send req type=mapFolder id=m2 "path=$media/sub/../a.txt"  # a missing file
  wait_trace '{"type":"result","id":"m2","ok":false,"message":"路径不存在"}' 30 || fail "a missing path was mapped"
  send req type=mapFolder id=m3 "path=$media/sub/../a..b"   # a file maps its folder again
  wait_trace "{\"type\":\"result\",\"id\":\"m3\",\"ok\":true,\"host\":\"$(echo "$base" | cut -d/ -f3)\",\"baseUrl\":\"$base\"}" 30 ||
    fail "the folder did not keep its key"
  local token_less=${base%/1/}
  token_less=${token_less%/*}/1/
  local wrong=${base/\/1\//x/1/}
  # url range code content-type content-range bytes cors ("-": none; only the token's holder is told)
  local url range code type crange size cors
  while read -r url range code type crange size cors; do
    [ "$range" = - ] && range=""
    crange=${crange//_/ }
    http_get "$url" "$range"
    [ "$CODE" = "$code" ] || fail "$url [$range]: status $CODE, not $code"
    [ "$type" = - ] || [ "$(header Content-Type)" = "$type" ] || fail "$url: type $(header Content-Type)"
    [ "$crange" = - ] || [ "$(header Content-Range)" = "$crange" ] || fail "$url [$range]: range $(header Content-Range)"
    [ "$(stat -c %s "$WORK/b")" = "$size" ] || fail "$url [$range]: $(stat -c %s "$WORK/b") bytes, not $size"
    [ "$(header Access-Control-Allow-Origin)" = "${cors#-}" ] || fail "$url: CORS header '$(header Access-Control-Allow-Origin)'"
  done <<EOF
${base}a%20b.txt - 200 application/octet-stream - 5 *
${base}sub/x.png - 200 image/png - 3 *
${base}sub%2Fx.png - 200 image/png - 3 *
${base}a..b - 200 - - 2 *
${base}../../secret.txt - 404 text/plain - 9 -
${base}%2E%2E/secret.txt - 404 text/plain - 9 *
${base}C:/x.txt - 404 - - 9 *
${base}sub/x.png?t=5 - 404 - - 9 *
${base}sub - 404 - - 9 *
${base%/1/}/9/x.png - 404 - - 9 *
${token_less}a%20b.txt - 404 - - 9 -
${wrong}a%20b.txt - 404 - - 9 -
${base}big.mp4 bytes=0- 206 video/mp4 bytes_0-4194303/10000000 4194304 *
${base}big.mp4 bytes=9999990- 206 video/mp4 bytes_9999990-9999999/10000000 10 *
${base}big.mp4 bytes=10000000- 416 - bytes_*/10000000 0 *
${base}big.mp4 bytes=-500 200 video/mp4 - 10000000 *
${base}big.mp4 - 200 video/mp4 - 10000000 *
${base}sub/x.png bytes=2-1 206 image/png bytes_2-2/3 1 *
${base}empty.wav - 200 audio/wav - 0 *
${base}empty.wav bytes=0- 416 - bytes_*/0 0 *
EOF
  # Methods other than GET and HEAD.
  local method want
  while read -r method want; do
    CODE=$(curl -s -o /dev/null -D "$WORK/h" -w '%{http_code}' -X "$method" "${base}a%20b.txt")
    [ "$CODE" = "$want" ] || fail "$method: status $CODE, not $want"
  done <<EOF
POST 405
PUT 405
DELETE 405
OPTIONS 405
EOF
  [ "$(header Allow)" = "GET, HEAD" ] || fail "405 without Allow: $(cat "$WORK/h")"
  CODE=$(curl -s -I -o /dev/null -D "$WORK/h" -w '%{http_code}' "${base}a%20b.txt")
  [ "$CODE,$(header Content-Length)" = "200,5" ] || fail "HEAD: $CODE, length $(header Content-Length)"
  http_get "${base}big.mp4"
  cmp -s "$WORK/b" "$media/big.mp4" || fail "the streamed file differs"
  [ "$(header Cache-Control)" = no-cache ] && [ "$(header Accept-Ranges)" = bytes ] || fail "headers: $(cat "$WORK/h")"
  http_get "${base}big.mp4" bytes=9999990-
  cmp -s "$WORK/b" <(tail -c 10 "$media/big.mp4") || fail "the last ten bytes differ"
  # A streamed file that shrinks on the way ends the transfer at once, as a failure.
  head -c 40000000 /dev/zero >"$media/shrinks.mp4"
  local t0 rc
  curl -s --max-time 120 --limit-rate 4M -o "$WORK/shrinks.part" "${base}shrinks.mp4" &
  local curl_pid=$!
  # Shrunk once the transfer is under way (its first bytes are in), well before its ten seconds.
  wait_until 30 test -s "$WORK/shrinks.part" || fail "the transfer of a large file did not start"
  t0=$(now_ms)
  truncate -s 1000000 "$media/shrinks.mp4"
  wait "$curl_pid"
  rc=$?
  [ "$rc" = 18 ] || fail "a shrunk file's transfer ended with curl code $rc, not 18 (partial)"
  # Code 18 shows the server cut the transfer short (a full transfer ends 0, a stalled one at
  # curl's limit with 28); the bound, generous for a busy machine, catches a late cut.
  [ $(($(now_ms) - t0)) -lt 60000 ] || fail "a shrunk file's transfer hung"
  kill -0 "$WINDOW_PID" || fail "the window ended"
}

case_services_media_limits() {
  # Under a small descriptor limit, connections that never show the server's token (more of them
  # than the limit, held open) neither starve the window nor stop the server for good.
  command -v prlimit >/dev/null || fail "prlimit is not installed"
  command -v curl >/dev/null || fail "curl is not installed"
  start_display
  local media=$WORK/media limit=256
  mkdir -p "$media"
  printf hello >"$media/a.txt"
  SERVICES_EXE=$(exe_with_module services)
  start_window prlimit --nofile=$limit "$SERVICES_EXE" --gui
  wait_revealed || fail "the window was not revealed"
  wait_trace '{"type":"launch"' 30 || fail "the page got no launch message"
  send req type=mapFolder id=m1 "path=$media"
  wait_trace '"id":"m1","ok":true' 30 || fail "the folder was not mapped"
  local base port
  base=$(grep -o '"id":"m1","ok":true,"host":"[^"]*","baseUrl":"[^"]*"' "$WORK/trace" | sed 's/.*"baseUrl":"//;s/"$//')
  port=$(echo "$base" | cut -d/ -f3 | cut -d: -f2)
  echo "window process: $(ls /proc/"$WINDOW_PID"/fd | wc -l) descriptors open of $limit"
  # A holder opens the idle connections and keeps them until it is ended.
  bash -c 'n=0
    for i in $(seq '$((limit + 64))'); do exec {fd}<>/dev/tcp/127.0.0.1/'"$port"' || break; n=$((n + 1)); done
    echo $n >"'"$WORK/held"'"
    exec sleep 600' 2>/dev/null &
  local holder=$!
  PIDS+=($holder)
  wait_until 30 test -s "$WORK/held" || fail "the idle connections could not all be made: the server stopped accepting"
  [ "$(cat "$WORK/held")" = $((limit + 64)) ] || fail "only $(cat "$WORK/held") connections were made"
  local open
  open=$(ls /proc/"$WINDOW_PID"/fd | wc -l)
  echo "window process: $open descriptors open while they are held"
  [ "$open" -lt $((limit - 32)) ] || fail "$open of $limit descriptors in use"
  # While they are held the mapped file is served, and a second start reaches the window.
  CODE=$(curl -s -m 10 -o "$WORK/b" -w '%{http_code}' "${base}a.txt")
  [ "$CODE" = 200 ] && [ "$(cat "$WORK/b")" = hello ] || fail "with idle connections held the file answered $CODE"
  send req type=mapFolder id=m2 "path=$media"
  wait_trace '"id":"m2","ok":true' 30 || fail "a second start did not reach the window"
  [ "$(xdotool search --onlyvisible --name "Services Test" | wc -l)" = 1 ] || fail "a second window appeared"
  kill "$holder"
  wait "$holder" 2>/dev/null
  # Released, the server answers again; a connection that shows no token is dropped in time.
  CODE=$(curl -s -m 10 -o "$WORK/b" -w '%{http_code}' "${base}a.txt")
  [ "$CODE" = 200 ] && [ "$(cat "$WORK/b")" = hello ] || fail "after the release the file answered $CODE"
  local fd line rc
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  read -r -t 30 -u "$fd" line
  rc=$?
  exec {fd}>&-
  [ "$rc" = 1 ] || fail "an idle connection was not dropped (read ended with $rc)"
  kill -0 "$WINDOW_PID" || fail "the window ended"
}

case_services_video() {
  command -v gst-launch-1.0 >/dev/null || fail "gst-launch-1.0 is not installed"
  local media=$WORK/media
  mkdir -p "$media"
  gst-launch-1.0 -q videotestsrc num-buffers=90 ! video/x-raw,width=160,height=120,framerate=30/1 ! \
    vp8enc ! webmmux ! filesink location="$media/clip.webm" >"$WORK/gst.log" 2>&1 ||
    fail "could not make a WebM file"
  start_display
  services_window
  send req type=mapFolder id=v1 "path=$media"
  wait_trace '"id":"v1","ok":true' 30 || fail "the folder was not mapped"
  send video clip.webm
  wait_trace "page Sprobe:playing http://127.0.0.1:" 30 || fail "the video did not reach playing"
}

# drag FROM_X FROM_Y TO_X TO_Y: a mouse drag in small steps, as a hand makes it.
drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.3
  xdotool mousedown 1
  local i
  for i in $(seq 1 12); do
    xdotool mousemove $(($1 + ($3 - $1) * i / 12)) $(($2 + ($4 - $2) * i / 12))
    sleep 0.08
  done
  sleep 0.5
  xdotool mouseup 1
}

case_services_drop() {
  start_display
  local source=$BIN_DIR/drag_source files=$WORK/dropped
  [ -x "$source" ] || fail "no drag source"
  mkdir -p "$files"
  touch "$files/c.txt" "$files/a b.txt" "$files/中.txt"
  services_window
  window_geometry "Services Test"
  local cx=$((WX + WW / 2)) cy=$((WY + WH / 2))
  "$source" "file://$files/c.txt" "file://$files/a%20b.txt" https://example.com/x \
    "file://$files/%E4%B8%AD.txt" >"$WORK/source.log" 2>&1 &
  local src=$!
  PIDS+=($src)
  wait_window DragSource
  drag 100 80 $cx $cy
  wait_trace "Deliver({\"type\":\"drop\",\"paths\":[\"$files/c.txt\",\"$files/a b.txt\",\"$files/中.txt\"]})" 30 ||
    fail "no drop message with the three paths in order"
  wait_exit "$src" 30
  # Text is the page's own: no drop message, and nothing navigates.
  "$source" --text "file://$files/c.txt" >>"$WORK/source.log" 2>&1 &
  src=$!
  PIDS+=($src)
  wait_window DragSource
  drag 100 80 $cx $cy
  wait_exit "$src" 30
  # A request handed over after the drop is answered after whatever the page made of the drop.
  send req type=winpref id=after-drop op=get
  wait_trace '{"type":"action","id":"after-drop","ok":true' 30 || fail "no answer after the text drop"
  [ "$(grep -c 'Deliver({"type":"drop"' "$WORK/trace")" = 1 ] || fail "a text drop posted a drop message"
  grep -qF "refused file:" "$WORK/trace" && fail "the page tried to open a dropped file"
  [ "$(grep -c "navigation-completed" "$WORK/trace")" = 1 ] || fail "the page was navigated"
  kill -0 "$WINDOW_PID" || fail "the window ended"
}
