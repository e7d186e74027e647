#!/usr/bin/env bash
# Builds the Debian package quarvel_<version>_<arch>.deb into build/package/ (or
# $QUARVEL_BUILD_DIR/package) from the same build as ./run.sh and ./test.sh, and checks it with
# lintian: any error stops the script. QUARVEL_DROPBOX_APP_KEY in the environment sets the
# package's Dropbox app key (its deployment settings and the db-<key> scheme).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUARVEL_BUILD_DIR:-$here/build}"

"$here/scripts/install-deps.sh"
# What packaging needs beyond the build: dpkg-shlibdeps (dependencies), file, lintian.
tools=()
for p in dpkg-dev file lintian desktop-file-utils appstream; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || tools+=("$p")
done
if [ ${#tools[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "${tools[@]}" >&2
fi

"$here/scripts/build.sh" quarvel_package_files
if [ -n "${QUARVEL_DROPBOX_APP_KEY:-}" ]; then
  cmake -S "$here" -B "$build" -DQUARVEL_DROPBOX_APP_KEY="$QUARVEL_DROPBOX_APP_KEY" >&2
fi

out="$build/package"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >&2
rm -rf "$out/_CPack_Packages"
deb=$(ls "$out"/quarvel_*.deb)
# Errors fail the package; warnings are printed and listed in the README.
lintian --fail-on error --info "$deb" >&2
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents"/usr/share/applications/*.desktop >&2
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.xml >&2
echo "$deb"
