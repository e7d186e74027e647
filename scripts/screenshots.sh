#!/usr/bin/env bash
# Makes the guides' pictures of the search screen and of the console from runs of the
# programs on the demo device, as a user sees them:
#   search-phone.png, search-pad.png   springboard --screenshot on the Media folder, with the
#                                      extension loaded (its detail buttons show)
#   console-phone.png                  springboard under Xvfb, driven by keys (xdotool): the
#                                      demo package's row, its menu, "Install Package", and the
#                                      console once the real tool has finished
# Usage: scripts/screenshots.sh [FOLDER]   (default docs/screenshots; build first)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUARVEL_BUILD_DIR:-$here/build}"
out="$(realpath -m "${1:-$here/docs/screenshots}")"
springboard="$build/programs/springboard/springboard"
search="$build/programs/quarvel-search/quarvel-search"
package="com.orvandel.demo-hello_1.0_all.deb"

for tool in Xvfb xdotool import compare python3 flock; do
  command -v "$tool" >/dev/null ||
    { echo "screenshots: $tool is missing (apt-get install xvfb xdotool imagemagick)" >&2; exit 2; }
done
[ -x "$springboard" ] && [ -d "$build/device" ] ||
  { echo "screenshots: build first (scripts/build.sh)" >&2; exit 2; }
mkdir -p "$out"

# The device is a copy (installing the package changes it) under the short path the UI tests
# use too, so that the field shows a path a user would type. The path is one for the whole
# machine: it is held under the tests' lock.
work="$(mktemp -d)"
link=/tmp/quarvel-device
server=""
screen=""
cleanup() {
  [ -n "$screen" ] && kill "$screen" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wait 2>/dev/null
  rm -f "$link"
  rm -rf "$work"
}
trap cleanup EXIT
exec 9>/tmp/quarvel-device.lock
flock 9
cp -a "$build/device" "$work/device"
ln -sfn "$work/device" "$link"
export QUARVEL_ROOT="$link"
export XDG_DATA_DIRS="$QUARVEL_ROOT/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
media="$link/var/mobile/Media"

for idiom in phone pad; do
  QT_QPA_PLATFORM=offscreen "$springboard" --idiom "$idiom" --query "$media" \
    --screenshot "$out/search-$idiom.png"
done

# The package's place among the rows: the search CLI runs the same datastore on the same
# folder, so its rows come in the screen's order (the first being "< Back").
row="$("$search" --json --no-icons "$media" | python3 -c '
import json, sys
rows = json.loads(sys.stdin.readline())["rows"]
print([r["title"] for r in rows].index(sys.argv[1]))' "$package")"

# A phone-sized X screen; Xvfb names its display once it is ready.
Xvfb -displayfd 8 -screen 0 320x568x24 -nolisten tcp 8>"$work/display" 2>/dev/null &
server=$!
while [ ! -s "$work/display" ]; do
  kill -0 "$server" 2>/dev/null || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY
QT_QPA_PLATFORM=xcb "$springboard" --query "$media" 2>/dev/null &
screen=$!
xdotool search --sync --onlyvisible --name "SpringBoard Search" >/dev/null

# Waits until the screen has stopped changing for a second (at most a minute).
settled() {
  local last="" now i
  for i in $(seq 1 120); do
    now="$(import -window root -depth 8 rgb:- | md5sum)"
    if [ "$now" = "$last" ]; then return 0; fi
    last="$now"
    sleep 1
  done
  echo "screenshots: the screen kept changing" >&2
  return 1
}

settled
xdotool key --delay 60 $(yes Down | head -n "$((row + 1))")
xdotool key --delay 200 Return Left Return  # the menu, its last entry, chosen
settled
import -window root "$out/console-phone.png"
echo "screenshots: wrote search-phone.png, search-pad.png and console-phone.png to $out"
