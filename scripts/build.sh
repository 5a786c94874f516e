#!/usr/bin/env bash
# Configures and builds one build folder. Usage: scripts/build.sh [release|asan]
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
  *) echo "usage: $0 [release|asan]" >&2; exit 2 ;;
esac
