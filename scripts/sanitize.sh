#!/usr/bin/env bash
# Builds with AddressSanitizer (leak checks included) and UndefinedBehaviorSanitizer into
# build-sanitize/ (or $QUARVEL_SANITIZE_BUILD_DIR) the suites of the code that reads untrusted
# input (foundation, shared, the search bundle and its host, the search CLI) and of the runtime,
# the UIKit stand-ins and the extension, and runs them. A finding fails its test. Leaks are fixed
# in the code; scripts/lsan.supp only holds allocations libraries outside the project keep.
#   scripts/sanitize.sh [ctest arguments...]
#   scripts/sanitize.sh --build        only builds them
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

# -O1 keeps the instrumented tests quick and the stacks whole; -g1 gives the stacks their files
# and lines, without the variables only a debugger shows, and compiles a quarter faster. Only
# the suites and what they need are built, through the normal build's script (and its compiler
# cache); warnings fail the normal build alone.
configure="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1"
configure+=" -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1"
configure+=" -DQUARVEL_SANITIZE=ON -DQUARVEL_BUILD_BENCH=OFF"
QUARVEL_BUILD_DIR="$build" QUARVEL_WERROR="" QUARVEL_CONFIGURE="$configure" \
  "$here/scripts/build.sh" "${suites[@]}"
if [ "${1:-}" = --build ]; then exit 0; fi

cd "$build"
labels="^($(IFS='|' && echo "${suites[*]}"))\$"
ctest --output-on-failure -j "$(nproc)" -L "$labels" "$@"
