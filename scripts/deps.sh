#!/usr/bin/env bash
# Installs the Debian packages a step needs, only when some are missing.
#   scripts/deps.sh build   compiler, CMake, Ninja, GoogleTest, Google Benchmark, GTK 3, WebKitGTK 4.1,
#                           libsoup 3 and the GStreamer plugins the page's media elements play with,
#                           and a CJK font (fonts-noto-cjk) so that the window shows its Chinese text
#   scripts/deps.sh package the above plus dpkg-dev, which the Debian package's dependencies come from
#   scripts/deps.sh test    the above plus clang with libFuzzer, Xvfb and the window-test tools, tzdata,
#                           MinGW-w64 and Wine for the Windows build, the package and its validators
#   scripts/deps.sh bench   the above plus the peer tools the benchmarks compare against
set -euo pipefail

build=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
       libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
       gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
       fonts-noto-cjk)
test=(clang libclang-rt-dev xvfb xauth openbox xdotool imagemagick webkit2gtk-driver tzdata
      python3 dbus-x11 at-spi2-core curl xclip x11-utils gstreamer1.0-tools g++-mingw-w64-x86-64-posix wine64)
package=(dpkg-dev)
checks=(lintian desktop-file-utils appstream man-db file)
bench=(hyperfine time mawk jq coreutils python3 valgrind python3-gi gir1.2-gtk-3.0 gir1.2-webkit2-4.1 libsimdjson-dev)

want=("${build[@]}")
case "${1:-build}" in
  build) ;;
  package) want+=("${package[@]}") ;;
  test) want+=("${test[@]}" "${package[@]}" "${checks[@]}") ;;
  bench) want+=("${test[@]}" "${package[@]}" "${checks[@]}" "${bench[@]}") ;;
  *) echo "usage: $0 build|package|test|bench" >&2; exit 2 ;;
esac

missing=()
for pkg in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
