#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $QUARVEL_FUZZ_BUILD_DIR) and runs each
# target for SECONDS (default 60) at low priority, starting from its seed corpus in
# fuzz/corpus/NAME. As many targets run at once as there are processors, each on a core of its
# own, so a run of every target takes SECONDS per round of them, not per target. Inputs that
# find new code are kept in build-fuzz/corpus/NAME, and crashing inputs are written to
# build-fuzz/crashes/NAME/.
#   fuzz/run.sh [SECONDS] [NAME...]
#   fuzz/run.sh --build        only builds them
# Set LIBPLIST_SOURCE_DIR to an unpacked libplist source tree to build it in, instrumented.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUARVEL_FUZZ_BUILD_DIR:-$here/build-fuzz}"
only_build=false
if [ "${1:-}" = --build ]; then only_build=true; fi
seconds="${1:-60}"
shift || true
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for corpus in "$here"/fuzz/corpus/*/; do names+=("$(basename "$corpus")"); done
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DLIBPLIST_SOURCE_DIR="${LIBPLIST_SOURCE_DIR:-}" >&2
fi
cmake --build "$build" -j "$(nproc)" >&2
if $only_build; then exit 0; fi

# One target's run; its output is shown whole when it ends, and its exit status kept in a file.
fuzz() {
  local name="$1" log="$build/logs/$1.log"
  local code=0
  nice -n 19 "$build/fuzz-$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" \
    "$build/corpus/$name" "$here/fuzz/corpus/$name" >"$log" 2>&1 || code=$?
  { echo "== fuzz-$name for ${seconds} s"; cat "$log"; } >&2
  echo "$code" >"$build/logs/$name.status"
}

mkdir -p "$build/logs"
rm -f "$build"/logs/*.status
for name in "${names[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  # A new target starts when one of those running has ended.
  while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do wait -n || true; done
  fuzz "$name" &
done
wait

status=0
for name in "${names[@]}"; do
  code=$(cat "$build/logs/$name.status" 2>/dev/null || echo missing)
  if [ "$code" != 0 ]; then
    echo "== fuzz-$name failed ($code)" >&2
    status=1
  fi
done
exit $status
