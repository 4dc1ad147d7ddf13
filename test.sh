#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs the whole test suite:
# a format check, an optimised build, then every test again under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

jobs=$(nproc)
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

tools/check-format.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300

if [ "${VR50_SKIP_ASAN:-0}" != 1 ]; then
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVR50_SANITIZE=address \
        -DVR50_BUILD_BENCH=OFF
  cmake --build build/asan -j "$jobs"
  # Whole programs, not one process per test: a sanitised process start costs about a second.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    tools/run-test-programs.sh build/asan "$jobs"
fi
