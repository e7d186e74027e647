#!/usr/bin/env bash
# Configures and builds the project with Ninja into build/ (or $QUARVEL_BUILD_DIR).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUARVEL_BUILD_DIR:-$here/build}"
if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  # Rebuilds of several checkouts go faster through ccache; the build does not need it.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >&2
fi
cmake --build "$build" -j "$(nproc)" >&2
