#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh [release|asan|program]
#   release  build/: everything, tests and benchmarks included
#   asan     build-asan/: the same under the sanitizers
#   program  build-run/: the program, its plug-ins and the simulated host
#            only, without tests or benchmarks (scripts/run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
case "$kind" in
  release)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build ;;
  asan)
    # clang, so that the libFuzzer targets build in the same tree.
    CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DZEL_SANITIZE=ON -DZEL_BUILD_BENCH=OFF >/dev/null
    cmake --build build-asan ;;
  program)
    cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF >/dev/null
    cmake --build build-run --target zelclient zelcltterm zelcltslave zelcltrental zelclexcel \
      zelcltmsg zelsimhost ;;
  *) echo "usage: $0 [release|asan|program]" >&2; exit 2 ;;
esac
