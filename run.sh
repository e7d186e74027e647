#!/usr/bin/env bash
# Sets everything up and runs the main job: the search screen where there is a display,
# the search CLI on the demo device's Media folder where there is none.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${QUARVEL_BUILD_DIR:-$here/build}"
export QUARVEL_ROOT="${QUARVEL_ROOT:-$build/device}"
# The demo device's desktop entries (QuarvelApp for quarvel:// and db-<key>://, stand-ins for
# iFile and MyFile) and their MIME cache; the programs they name are on the device's PATH.
export XDG_DATA_DIRS="$QUARVEL_ROOT/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
export PATH="$QUARVEL_ROOT/usr/bin:$PATH"
# The demo's stand-in of the cloud service, on loopback while the demo runs (the demo device's
# deployment settings point at this port).
store="$QUARVEL_ROOT/var/cloud-service"
mkdir -p "$store"
"$QUARVEL_ROOT/usr/libexec/quarvel/cloud-service" --port 47613 --store "$store" \
  --app-key quarveldemo0key --app-secret-file "$QUARVEL_ROOT/etc/quarvel/dropbox-app-secret" \
  --redirect-uri http://127.0.0.1:47614/dropbox/token >/dev/null &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
springboard="$build/programs/springboard/springboard"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$springboard" ]; then
  "$springboard" --query "$QUARVEL_ROOT/var/mobile/Media" "$@"
else
  "$build/programs/quarvel-search/quarvel-search" "$QUARVEL_ROOT/var/mobile/Media"
fi
