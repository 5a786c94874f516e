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
# intercept_tls_get_addr=0: this runtime guesses the bounds of a thread's
# dynamic TLS blocks from the bytes in front of them, a layout the C library
# no longer uses. Now and then (1 run in about 150 of the form tests) a block
# lands where the guess reads garbage, and the leak check at the program's
# end scans a range such as 0x74b4-0x8000085b6 and dies ("Tracer caught
# signal 11"). Without the interception those blocks are not leak roots,
# which can only add leak reports, never hide one.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$PWD/testsupport/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs")
