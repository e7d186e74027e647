#!/usr/bin/env bash
# Configures and builds the project with Ninja into build/ (or $QUARVEL_BUILD_DIR); with
# arguments, only those targets.
# QUARVEL_WERROR=ON in the environment makes compiler warnings errors (CI sets it).
# QUARVEL_CONFIGURE holds more CMake options, one line, for a build folder made now (the
# sanitized build gives its type and flags so); a later -D of the same name wins.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUARVEL_BUILD_DIR:-$here/build}"
options=()
if [ -n "${QUARVEL_WERROR:-}" ]; then
  options=(-DQUARVEL_WERROR="$QUARVEL_WERROR")
fi
if [ -f "$build/build.ninja" ]; then
  # An existing build keeps its settings; only an option given now changes them.
  if [ ${#options[@]} -gt 0 ]; then cmake -S "$here" -B "$build" "${options[@]}" >&2; fi
else
  launcher=()
  # Rebuilds of several checkouts, and the sanitized build's rebuilds, go faster through
  # ccache; the build does not need it.
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  read -r -a configure <<<"${QUARVEL_CONFIGURE:-}"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    "${configure[@]}" "${options[@]}" >&2
fi
# Targets named on the command line are built alone (scripts/package.sh); by default, all.
cmake --build "$build" -j "$(nproc)" ${1:+--target "$@"} >&2
