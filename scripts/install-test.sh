#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), installs it with apt into a scratch copy of a
# fresh Debian 12 root and checks it there as two users would use it: the search command lists a
# folder, the search screen and the settings application take screenshots, the desktop routes
# the quarvel: and db-<key>: schemes to the settings application, each user keeps their own
# preferences and nothing a user does writes under /usr or /etc; then removes it and checks that
# no file of the package is left but its configuration file (purge takes that too) and that the
# users' data stays. Needs root (chroot). The bootstrapped root and the downloaded packages are
# kept in $QUARVEL_INSTALL_TEST_CACHE (default /var/cache/quarvel-install-test) between runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${QUARVEL_INSTALL_TEST_CACHE:-/var/cache/quarvel-install-test}"
mirror="${QUARVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
[ "$(id -u)" -eq 0 ] || { echo "install-test.sh: run it as root (it uses chroot)" >&2; exit 2; }

started=$(date +%s)
deb=$("$here/scripts/package.sh" | tail -n 1)
key=$(sed -n 's/.*x-scheme-handler\/db-\([a-z0-9]*\);.*/\1/p' \
  "${QUARVEL_BUILD_DIR:-$here/build}/packaging/com.orvandel.quarvelapp.desktop")

base="$cache/bookworm"
if [ ! -x "$base/bin/bash" ]; then
  command -v debootstrap >/dev/null ||
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends debootstrap >&2
  echo "Bootstrapping Debian 12 into $base (once)" >&2
  rm -rf "$base.partial"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1
  mv "$base.partial" "$base"
fi
mkdir -p "$cache/archives/partial"

root=$(mktemp -d /var/tmp/quarvel-install-test.XXXXXX)
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
cp -a "$base/." "$root/"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --rbind /dev "$root/dev" && mounted+=("$root/dev")
mount --bind "$cache/archives" "$root/var/cache/apt/archives" && mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb $mirror bookworm main" >"$root/etc/apt/sources.list"
cp "$deb" "$root/tmp/"
package="/tmp/$(basename "$deb")"

inside() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# Runs a command as USER, with the environment a desktop session gives.
as() {
  local user=$1; shift
  chroot --userspec="$user:$user" "$root" /usr/bin/env -i PATH=/usr/bin:/bin LANG=C.UTF-8 \
    HOME="/home/$user" USER="$user" XDG_RUNTIME_DIR="/run/user/$user" QT_QPA_PLATFORM=offscreen "$@"
}
failures=0
not() { ! "$@"; }
check() {
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

export DEBIAN_FRONTEND=noninteractive
inside apt-get update -qq >&2
# What a desktop has and the checks use: gio, and the desktop-entry database that dpkg triggers
# update when a package brings desktop entries. Not part of what the package needs to run.
inside apt-get install -y -qq --no-install-recommends libglib2.0-bin desktop-file-utils >&2
for user in alice bob; do
  inside useradd -m "$user"
  mkdir -p "$root/run/user/$user"
  inside chown "$user:$user" "/run/user/$user"
  chmod 700 "$root/run/user/$user"
done
# Every file of the root before the package, to compare after its removal.
listing() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
    -o -path ./home -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \
    -o -path ./var/log \) -prune -o -print | sort)
}
listing >"$root/tmp/before"

# Only what the package declares: recommended packages are left out, so a missing dependency shows.
inside apt-get install -y -qq --no-install-recommends "$package" >&2
inside dpkg -L quarvel >"$root/tmp/files"
touch "$root/tmp/stamp"

echo "Installed $(basename "$deb") into a fresh Debian 12 root"
lists_a_folder() { as alice quarvel-search /usr/share/quarvel | grep Mirabin >/dev/null; }
finds_icons() {
  as alice quarvel-search --json /usr/share/quarvel | grep '"title": "Quarvel".*"icon": {"bytes"' >/dev/null
}
screen_screenshot() {
  as alice quarvel --query /usr/share/quarvel --screenshot /tmp/screen.png && [ -s "$root/tmp/screen.png" ]
}
app_screenshot() { as alice QuarvelApp --screenshot /tmp/app.png && [ -s "$root/tmp/app.png" ]; }
routes() {
  local said
  said=$(as alice gio mime "x-scheme-handler/$1" 2>&1) || true
  grep com.orvandel.quarvelapp.desktop <<<"$said" >/dev/null || { echo "$said" >&2; return 1; }
}
check "quarvel-search lists a folder (/usr/share/quarvel holds Quarvel and Mirabin)" lists_a_folder
check "quarvel-search finds the installed icon images" finds_icons
check "the search screen (quarvel) takes a screenshot" screen_screenshot
check "QuarvelApp takes a screenshot" app_screenshot
check "the desktop routes quarvel: to the settings application" routes quarvel
check "the desktop routes db-$key: to the settings application" routes "db-$key"

# Alice shows hidden files, Bob keeps the default: each reads only their own preferences.
as alice mkdir -p /home/alice/.config/quarvel /home/alice/pictures
as alice touch /home/alice/pictures/.hidden-note /home/alice/pictures/visible-note
chmod 755 "$root/home/alice"
cat >"$root/home/alice/.config/quarvel/com.orvandel.quarvel.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>kHiddenFiles</key><true/></dict></plist>
PLIST
sees() { as "$1" quarvel-search /home/alice/pictures | grep "$2" >/dev/null; }
check "alice's preferences show her hidden files" sees alice hidden-note
check "bob's own preferences do not" not sees bob hidden-note
check "bob lists the folder" sees bob visible-note
untouched() { [ -z "$(find "$root/usr" "$root/etc" -xdev -newer "$root/tmp/stamp" -print -quit)" ]; }
check "nothing the users ran wrote under /usr or /etc" untouched

inside apt-get remove -y -qq --autoremove quarvel >&2
left() {
  while read -r f; do
    if [ -L "$root$f" ] || { [ -e "$root$f" ] && [ ! -d "$root$f" ]; }; then echo "$f"; fi
  done <"$root/tmp/files"
}
check "apt remove leaves no file of the package but its configuration file" \
  test "$(left)" = "/etc/quarvel/deployment.plist"
check "apt remove leaves the users' data" test -f "$root/home/alice/.config/quarvel/com.orvandel.quarvel.plist"
# Purged with the configuration files of the dependencies apt took away with it.
inside apt-get purge -y -qq quarvel '~c' >&2
listing >"$root/tmp/after"
check "purge leaves no file of the package" test -z "$(left)"
# New paths that no installed package owns (apt keeps the packages another one recommends):
# what maintainer scripts made and left, shown, not failed.
owned=$(sed 's|^|.|' "$root"/var/lib/dpkg/info/*.list | sort -u)
new_paths=$(comm -13 "$root/tmp/before" "$root/tmp/after" | comm -23 - <(echo "$owned"))
echo "paths new since before the install that no package owns: $(grep -c . <<<"$new_paths" || true)"
sed -n 's/^/  /;1,20p' <<<"$new_paths"
check "none of them is Quarvel's" not grep -qi quarvel <<<"$new_paths"

echo "$failures failed; $(($(date +%s) - started)) s"
[ "$failures" -eq 0 ]
