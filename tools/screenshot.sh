#!/bin/sh
# Makes docs/screenshot.png, the README's picture of the main window with a
# journal open: the real program under a virtual X server, against the fake
# LiveJournal server, in a private home so no real settings are touched.
#
#   tools/screenshot.sh [build folder]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
driver="$build/bin/qlo_screenshot"
[ -x "$driver" ] || driver=$(find "$build" -name qlo_screenshot -type f -perm -u+x | head -n 1)
[ -n "$driver" ] && [ -x "$driver" ] || { echo "qlo_screenshot is not built in $build" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"
mkdir -p "$root/docs"
HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=xcb LANG=en_GB.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x800x24" "$driver" "$root/docs/screenshot.png"
echo "docs/screenshot.png written"
