#!/bin/bash
# Builds the Debian package from a configured and built tree, checks it with the validators
# (lintian, desktop-file-validate, appstreamcli, man) and runs the program from the unpacked
# package: the command line, and a window run under its own Xvfb, which must become the window
# program of the package with the package's module loaded.
# Usage: check_package.sh BUILD_DIR. Exit 0 when every check passes.
set -u
BUILD=$(cd "$1" && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/quenlar-package.XXXXXX")
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$WORK"/*.log; do [ -s "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
  exit 1
}

rm -f "$BUILD"/quenlar_*.deb
(cd "$BUILD" && cpack -G DEB >"$WORK/cpack.out" 2>&1) || fail "cpack: $(tail -20 "$WORK/cpack.out")"
deb=$(ls "$BUILD"/quenlar_*.deb 2>/dev/null | head -n1)
[ -n "$deb" ] || fail "cpack made no package"
echo "package: $deb"
dpkg-deb -f "$deb" Depends | grep -q 'libwebkit2gtk-4\.1-0' ||
  fail "Depends does not come from the window program's libraries: $(dpkg-deb -f "$deb" Depends)"
# Errors fail; warnings are shown.
lintian --fail-on error "$deb" 2>/dev/null || fail "lintian reports errors"

root=$WORK/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
bin=$root/usr/bin/quenlar
window=$root/usr/libexec/quenlar/quenlar-window
[ -x "$bin" ] && [ -x "$window" ] || fail "the package lacks bin/quenlar or its window program"

desktop=$(ls "$root"/usr/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"
# The menu's icon name resolves in the hicolor theme, each image at the size of its folder.
icon=$(sed -n 's/^Icon=//p' "$desktop")
pngs=$(ls "$root"/usr/share/icons/hicolor/*/apps/"$icon".png 2>/dev/null)
[ -n "$pngs" ] || fail "no hicolor image named $icon"
for png in $pngs; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  file "$png" | grep -q "PNG image data, ${size/x/ x }," || fail "$png is not a ${size} PNG"
done

man=$root/usr/share/man/man1/quenlar.1.gz
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$man" >/dev/null 2>"$WORK/man.log"
[ -s "$WORK/man.log" ] && fail "man reports problems in $man"
help=$("$bin" --help) || fail "quenlar --help from the package ends with $?"
first=$(printf '%s' "$help" | head -n1 | tr -d '\r')
[ -n "$first" ] && LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$man" 2>/dev/null | grep -qF -- "$first" ||
  fail "the manual page does not carry the help text ('$first')"

# A window run: the launcher must exec the window program of the package (same process).
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || fail "Xvfb and xdotool are needed"
export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share
export XDG_CACHE_HOME=$WORK/home/.cache XDG_RUNTIME_DIR=$WORK/run NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$WORK/display" 2>"$WORK/xvfb.log" &
PIDS+=($!)
# A generous deadline: on a busy machine the server can take seconds to start.
for _ in $(seq 600); do [ -s "$WORK/display" ] && break; sleep 0.05; done
[ -s "$WORK/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$WORK/display")"
"$bin" >"$WORK/window.log" 2>&1 &
pid=$!
PIDS+=($pid)
for _ in $(seq 300); do
  { [ ! -e "/proc/$pid" ] || grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; } &&
    fail "the window run ended (exit $(wait "$pid"; echo $?))"
  exe=$(readlink "/proc/$pid/exe")
  [ "$exe" = "$window" ] && xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && break
  sleep 0.1
done
[ "$exe" = "$window" ] || fail "the window run is '$exe', not $window"
xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 || fail "the window program shows no window"
grep -qF "$(dirname "$window")/quenlar-window-gtk.so" "/proc/$pid/maps" ||
  fail "the window program did not load the module of the package"
echo "window run: $exe shows its window"
