#!/usr/bin/env bash
# Builds with AddressSanitizer (leak checks included) and UndefinedBehaviorSanitizer into
# build-sanitize/ (or $QUARVEL_SANITIZE_BUILD_DIR) the suites of the code that reads untrusted
# input (foundation, shared, the search bundle and its host, the search CLI) and of the runtime,
# the UIKit stand-ins and the extension, and runs them. A finding fails its test. Leaks are fixed
# in the code; scripts/lsan.supp only holds allocations libraries outside the project keep.
#   scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUARVEL_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
suites=(
  RuntimeTest FoundationTests FoundationObjectsTests SharedTests SearchHostTests
  SearchBundleTests BrokenInputsTests IconsTests QuarvelSearchTests
  UIKitTests ConsoleTests ExtensionMenuTests ExtensionActionsTests ExtensionMailTests
  ExtensionKeyboardTests
)

# The build lists each program's tests by running it, so the options hold for the build too.
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"

if [ ! -f "$build/build.ninja" ]; then
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # -O1 keeps the instrumented tests quick and the stacks whole.
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 \
    -DCMAKE_CXX_FLAGS=-O1 -DQUARVEL_SANITIZE=ON -DQUARVEL_BUILD_BENCH=OFF "${launcher[@]}" >&2
fi
cmake --build "$build" -j 2 --target "${suites[@]}" >&2

cd "$build"
labels="^($(IFS='|' && echo "${suites[*]}"))\$"
ctest --output-on-failure -j 2 -L "$labels" "$@"
