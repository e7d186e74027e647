#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh), installs it with apt into a scratch copy of a
# fresh Debian 12 root and checks it there as two users would use it: the search command lists a
# folder, the search screen and the settings application take screenshots of their windows on an
# X server (Xvfb), the desktop routes the quarvel: and db-<key>: schemes to the settings
# application, each user keeps their own preferences and nothing a user does writes under /usr or
# /etc; then removes it and checks that no file of the package is left but its configuration file
# (purge takes that too) and that the users' data stays. Ends on "install-test: N passed, N
# failed". Needs root (chroot). The bootstrapped root and the downloaded packages are kept in
# $QUARVEL_INSTALL_TEST_CACHE (default /var/cache/quarvel-install-test) between runs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cache="${QUARVEL_INSTALL_TEST_CACHE:-/var/cache/quarvel-install-test}"
mirror="${QUARVEL_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
[ "$(id -u)" -eq 0 ] || { echo "install-test.sh: run it as root (it uses chroot)" >&2; exit 2; }

started=$(date +%s)
deb=$("$here/scripts/package.sh" | tail -n 1)
# Stores a preference through the preference store, as the settings application's switches do.
"$here/scripts/build.sh" store-preference
store_preference="${QUARVEL_BUILD_DIR:-$here/build}/packaging/store-preference"
# Seconds since the start, before each stage, to see where a slow run spends its time.
stage() { echo "[$(($(date +%s) - started)) s] $*"; }
stage "package built"

base="$cache/bookworm"
if [ ! -x "$base/bin/bash" ]; then
  command -v debootstrap >/dev/null ||
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends debootstrap >&2
  echo "Bootstrapping Debian 12 into $base (once)" >&2
  rm -rf "$base.partial"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1
  mv "$base.partial" "$base"
  stage "Debian 12 bootstrapped"
fi
mkdir -p "$cache/archives/partial"

root=$(mktemp -d /var/tmp/quarvel-install-test.XXXXXX)
mounted=()
xvfb=""
cleanup() {
  set +e  # every step runs, whatever the one before gave
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  # Anything else a program left running inside the root.
  local p
  for p in /proc/[0-9]*; do
    if [ "$p/root" -ef "$root" ]; then kill -9 "${p#/proc/}" 2>/dev/null; fi
  done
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
cp "$store_preference" "$root/tmp/"

# apt's and dpkg's words go to a log, shown when a step fails.
log="$cache/last-run.log"
: >"$log"
apt_in() { inside apt-get "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }; }
inside() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}
# Runs a command as USER, with the environment a desktop session gives: an X display.
as() {
  local user=$1; shift
  chroot --userspec="$(id_in_root -u "$user"):$(id_in_root -g "$user")" "$root" /usr/bin/env -i \
    PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="/home/$user" USER="$user" \
    XDG_RUNTIME_DIR="/run/user/$user" DISPLAY="$display" "$@"
}
# Numbers, not names: chroot may look names up in the host's passwd before it changes root.
id_in_root() { inside id "$1" "$2"; }
passes=0
failures=0
not() { ! "$@"; }
check() {
  local what=$1; shift
  if "$@"; then
    echo "ok   $what"; passes=$((passes + 1))
  else
    echo "FAIL $what"; failures=$((failures + 1))
  fi
}

stage "root copied"
export DEBIAN_FRONTEND=noninteractive
apt_in update -qq
# What a desktop has and the checks use: an X server, gio, and the desktop-entry database that
# desktop-file-utils' own dpkg trigger updates when a package brings desktop entries. Not part
# of what the package needs to run.
apt_in install -y -qq --no-install-recommends xvfb libglib2.0-bin desktop-file-utils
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
stage "desktop tools and users added"

# Only what the package declares: recommended packages are left out, so a missing dependency shows.
apt_in install -y -qq --no-install-recommends "$package"
inside dpkg -L quarvel >"$root/tmp/files"
# The deployment's Dropbox app key, as the installed settings give it (none: no db- scheme).
key=$(sed -n '/<key>DropboxAppKey<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p;}' \
  "$root/etc/quarvel/deployment.plist")

# The X server, started before the stamp below: it writes nothing of the users'. It names its
# display on the pipe once it takes connections.
mkfifo "$root/tmp/x-ready"
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin Xvfb -displayfd 3 -screen 0 1280x1024x24 \
  -nolisten tcp 3>"$root/tmp/x-ready" 2>"$root/tmp/Xvfb.log" &
xvfb=$!
read -r number <"$root/tmp/x-ready" || { cat "$root/tmp/Xvfb.log" >&2; exit 1; }
display=":$number"
touch "$root/tmp/stamp"

stage "installed $(basename "$deb") into a fresh Debian 12 root"
lists_a_folder() { as alice quarvel-search /usr/share/quarvel | grep Mirabin >/dev/null; }
finds_icons() {
  as alice quarvel-search --json /usr/share/quarvel | grep '"title": "Quarvel".*"icon": {"bytes"' >/dev/null
}
# A PNG file the program wrote; kept in $QUARVEL_INSTALL_TEST_SHOTS (default /tmp) to look at.
shots="${QUARVEL_INSTALL_TEST_SHOTS:-/tmp}"
png() {
  [ "$(head -c 8 "$root/tmp/$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] &&
    cp "$root/tmp/$1" "$shots/install-test-$1"
}
screen_screenshot() { as alice quarvel --query /usr/share/quarvel --screenshot /tmp/screen.png && png screen.png; }
app_screenshot() { as alice QuarvelApp --screenshot /tmp/app.png && png app.png; }
routes() {
  local said
  said=$(as alice gio mime "x-scheme-handler/$1" 2>&1) || true
  grep com.orvandel.quarvelapp.desktop <<<"$said" >/dev/null || { echo "$said" >&2; return 1; }
}
check "quarvel-search lists a folder (/usr/share/quarvel holds Quarvel and Mirabin)" lists_a_folder
check "quarvel-search finds the installed icon images" finds_icons
# The CLI carries the installed bundle's code: it loads neither the bundle's executable nor the
# project's libraries (the dynamic loader names each file it opens).
one_image() {
  local opened
  opened=$(as alice env LD_DEBUG=files quarvel-search /usr/share/quarvel 2>&1 >/dev/null)
  ! grep -E 'SearchBundles|/usr/lib/quarvel/lib|quarvel-search-host' <<<"$opened"
}
check "quarvel-search lists with the bundle code it carries" one_image
# A copy of the bundle of another build is loaded by the installed quarvel-search-host.
other_build() {
  local copy=/tmp/Other.searchBundle
  mkdir -p "$root$copy" && cp "$root/usr/lib/quarvel/SearchBundles/Quarvel.searchBundle/"* "$root$copy/"
  objcopy --remove-section .note.gnu.build-id "$root$copy/Quarvel" || return 1
  chmod -R a+rX "$root$copy"
  as alice quarvel-search --bundle "$copy" /usr/share/quarvel | grep Mirabin >/dev/null
}
check "a bundle of another build is loaded by quarvel-search-host" other_build
check "the search screen (quarvel) takes a screenshot" screen_screenshot
check "QuarvelApp takes a screenshot" app_screenshot
check "the desktop routes quarvel: to the settings application" routes quarvel
if [ -n "$key" ]; then
  check "the desktop routes db-$key: to the settings application" routes "db-$key"
else
  echo "--   no Dropbox app key in /etc/quarvel/deployment.plist: no db- scheme to route"
fi

# Alice turns "Show Hidden Files" on, Bob turns it off, each through the preference store:
# each user's value lands in their own file, and each listing follows its user's value.
as alice mkdir -p /home/alice/pictures
as alice touch /home/alice/pictures/.hidden-note /home/alice/pictures/visible-note
chmod 755 "$root/home/alice"
stores() {
  local user=$1 value=$2 file
  file=$(as "$user" /tmp/store-preference com.orvandel.quarvel kHiddenFiles "$value") || return 1
  [ "$file" = "/home/$user/.config/quarvel/com.orvandel.quarvel.plist" ] ||
    { echo "$user's preference went to $file" >&2; return 1; }
  tr -d ' \t\n' <"$root$file" | grep -F "<key>kHiddenFiles</key><$value/>" >/dev/null
}
check "alice stores her preference in her own ~/.config/quarvel" stores alice true
check "bob stores his preference in his own ~/.config/quarvel" stores bob false
check "alice's file still holds her value" grep -q '<true/>' \
  "$root/home/alice/.config/quarvel/com.orvandel.quarvel.plist"
sees() { as "$1" quarvel-search /home/alice/pictures | grep "$2" >/dev/null; }
check "alice's preferences show her hidden files" sees alice hidden-note
check "bob's own preferences do not" not sees bob hidden-note
check "bob lists the folder" sees bob visible-note
untouched() { [ -z "$(find "$root/usr" "$root/etc" -xdev -newer "$root/tmp/stamp" -print -quit)" ]; }
check "nothing the users ran wrote under /usr or /etc" untouched

stage "removing"
apt_in remove -y -qq --autoremove quarvel
left() {
  while read -r f; do
    if [ -L "$root$f" ] || { [ -e "$root$f" ] && [ ! -d "$root$f" ]; }; then echo "$f"; fi
  done <"$root/tmp/files"
}
check "apt remove leaves no file of the package but its configuration file" \
  test "$(left)" = "/etc/quarvel/deployment.plist"
check "apt remove leaves the users' data" test -f "$root/home/alice/.config/quarvel/com.orvandel.quarvel.plist"
# Purged with the configuration files of the dependencies apt took away with it.
apt_in purge -y -qq quarvel '~c'
listing >"$root/tmp/after"
check "purge leaves no file of the package" test -z "$(left)"
# New paths that no installed package owns (apt keeps the packages another one recommends):
# what maintainer scripts made and left, shown, not failed.
owned=$(sed 's|^|.|' "$root"/var/lib/dpkg/info/*.list | sort -u)
new_paths=$(comm -13 "$root/tmp/before" "$root/tmp/after" | comm -23 - <(echo "$owned"))
echo "paths new since before the install that no package owns, by folder:"
cut -d/ -f1-4 <<<"$new_paths" | uniq -c | sed 's/^/  /'
check "none of them is Quarvel's" not grep -i quarvel <<<"$new_paths"

stage "done"
echo "install-test: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
