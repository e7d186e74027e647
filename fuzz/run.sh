#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or $QUARVEL_FUZZ_BUILD_DIR) and runs each
# target for SECONDS (default 60) at low priority, starting from its seed corpus in
# fuzz/corpus/NAME. Inputs that find new code are kept in build-fuzz/corpus/NAME, and crashing
# inputs are written to build-fuzz/crashes/NAME/.
#   fuzz/run.sh [SECONDS] [NAME...]
# Set LIBPLIST_SOURCE_DIR to an unpacked libplist source tree to build it in, instrumented.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUARVEL_FUZZ_BUILD_DIR:-$here/build-fuzz}"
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
cmake --build "$build" -j 2 >&2

status=0
for name in "${names[@]}"; do
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  echo "== fuzz-$name for ${seconds} s" >&2
  nice -n 19 "$build/fuzz-$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" \
    "$build/corpus/$name" "$here/fuzz/corpus/$name" || status=1
done
exit $status
