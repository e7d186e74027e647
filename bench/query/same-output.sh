#!/usr/bin/env bash
# Checks that two builds of quarvel-search print the same rows: the demo device's Media folder,
# a folder of 10,000 mixed entries and a folder like /etc, with --json (icons and no icons) and
# as a table, in several locales and time zones. Both builds list the same files, so only the
# row identifiers (drawn at random) are masked; everything else must match byte for byte.
#   bench/query/same-output.sh OLD_BUILD NEW_BUILD
# A build folder holds programs/quarvel-search/quarvel-search, its libraries under
# platform/search and platform/foundation, and the bundle under device/; the trees are made by
# NEW_BUILD's bench-query and listed under NEW_BUILD's demo device.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD" >&2
  exit 2
fi
old="$(cd "$1" && pwd)"
new="$(cd "$2" && pwd)"
bundle=device/Library/SearchLoader/SearchBundles/Quarvel.searchBundle
work="$(mktemp -d "${TMPDIR:-/tmp}/quarvel-same-output-XXXXXX")"
trap 'rm -rf "$work"' EXIT

"$new/bench/query/bench-query" --make-tree "$work/mixed" 10000 mixed
"$new/bench/query/bench-query" --make-tree "$work/etc" 150 configuration
media="$new/device/var/mobile/Media"

# The rows of BUILD for the arguments, in the environment set by `environment`, identifiers
# masked.
rows() {
  local build="$1"
  shift
  env "${environment[@]}" LD_LIBRARY_PATH="$build/platform/search:$build/platform/foundation" \
    QUARVEL_ROOT="$new/device" "$build/programs/quarvel-search/quarvel-search" \
    --bundle "$build/$bundle" "$@" |
    sed -E -e 's/"identifier": [0-9]+/"identifier": ID/g' -e 's/id: [0-9]+/id: ID/g'
}

status=0
for zone in unset UTC Asia/Kolkata America/New_York; do
  for locale in unset C.UTF-8 en_US.UTF-8 de_DE.UTF-8 fr_FR; do
    environment=(-u LC_ALL -u LC_TIME -u LANG)
    [ "$zone" = unset ] && environment+=(-u TZ) || environment+=("TZ=$zone")
    [ "$locale" = unset ] || environment+=("LANG=$locale")
    for args in "--json --no-icons" "--json" ""; do
      # shellcheck disable=SC2086  # the options are words
      rows "$old" $args "$media" "$work/etc" "$work/mixed" >"$work/old.out"
      # shellcheck disable=SC2086
      rows "$new" $args "$media" "$work/etc" "$work/mixed" >"$work/new.out"
      if [ ! -s "$work/new.out" ] || ! cmp -s "$work/old.out" "$work/new.out"; then
        echo "DIFFERENT: TZ=$zone LANG=$locale quarvel-search $args" >&2
        diff "$work/old.out" "$work/new.out" | head -c 2000 >&2 || true
        status=1
      fi
    done
    echo "checked: TZ=$zone LANG=$locale"
  done
done
exit $status
