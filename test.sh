#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs the whole test suite: a format check, an
# optimised build, every test again under AddressSanitizer + UBSan, the threaded tests under
# ThreadSanitizer, and every fuzz target for a short time from its corpus (clang).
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

if [ "${VR50_SKIP_TSAN:-0}" != 1 ]; then
  # Only the programs whose code runs threads: the loader thread (textures, animated textures),
  # the atlas builder, the sound thread and spooler, the engine's threads and locks.
  tsan_tests=(test_assets test_atlas test_animtex test_texture test_sound test_core)
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVR50_SANITIZE=thread \
        -DVR50_BUILD_BENCH=OFF
  cmake --build build/tsan -j "$jobs" --target "${tsan_tests[@]}"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/texture/tsan.supp" \
    tools/run-test-programs.sh build/tsan "$jobs" "${tsan_tests[@]}"
fi

if [ "${VR50_SKIP_FUZZ:-0}" != 1 ]; then
  tools/fuzz.sh all "${VR50_FUZZ_SECONDS:-20}" "$jobs"
fi
