#!/usr/bin/env bash
# Sets everything up and runs the main job: the search screen where there is a display,
# the search CLI on the demo device's Media folder where there is none.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${QUARVEL_BUILD_DIR:-$here/build}"
export QUARVEL_ROOT="${QUARVEL_ROOT:-$build/device}"
# The demo device registers stand-ins for iFile and MyFile as URL handlers.
export XDG_DATA_DIRS="$QUARVEL_ROOT/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
springboard="$build/programs/springboard/springboard"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$springboard" ]; then
  exec "$springboard" --query "$QUARVEL_ROOT/var/mobile/Media" "$@"
fi
exec "$build/programs/quarvel-search/quarvel-search" "$QUARVEL_ROOT/var/mobile/Media"
