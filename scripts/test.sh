#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every
# test: once in the normal build and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
jobs=$(nproc)

# The tree stays formatted as .clang-format says.
scripts/check-format.sh

scripts/build.sh release
(cd build && ctest --output-on-failure -j "$jobs")

# The program and its plug-ins alone, without tests or benchmarks: this
# configuration must keep configuring and building (no test run here).
cmake -S . -B build-notests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-notests

scripts/build.sh asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/testsupport/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs")
