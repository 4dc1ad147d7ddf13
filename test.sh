#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs the whole test suite: a format check, an
# optimised build of the game, its content, the tools and the benchmarks (GCC), every test under
# AddressSanitizer + UBSan and every fuzz target for a short time from its corpus (one clang
# tree), the threaded tests under ThreadSanitizer. Ends with each pass's wall and CPU time.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

jobs=$(nproc)
# One process more than cores for the builds, the replays and the sanitizer run: their processes
# also wait (on the disk, on loader and sound threads, on game animations that run on the wall
# clock), and two at a time left two cores about 70 % busy. The fuzz runs stay one a core: each
# target's seconds are its whole run.
busy=$((jobs + 1))
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
# CI's runs: the random-input run must take a fresh seed (it fails when VR50_RANDOM_SEED fixes one).
export VR50_CI=1
# Mesa's software renderer starts a drawing thread per core for every GL context; the test
# programs already run one per core, so each draws on its own thread.
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

# timed NAME COMMAND...: runs the command and notes its wall time and its processes' CPU time.
passes=()
cpu_seconds() {  # user + system seconds of the finished child processes, noted by `times` below
  awk 'NR == 2 { n = 0; for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); n += t[1] * 60 + t[2] }
                 printf "%d", n }' "$timesfile"
}
timed() {
  local name=$1 start=$SECONDS cpu
  shift
  times >"$timesfile"  # in this shell: a subshell would count only its own children
  cpu=$(cpu_seconds)
  "$@"
  times >"$timesfile"
  passes+=("$(printf '%-24s %6d s %7d s' "$name" $((SECONDS - start)) $(($(cpu_seconds) - cpu)))")
}
report() {
  echo
  printf '%-24s %8s %9s   (%d cores)\n' "step" "wall" "CPU" "$jobs"
  printf '%s\n' "${passes[@]}"
  printf '%-24s %6d s\n' "total" "$SECONDS"
  rm -f "$timesfile"
}
timesfile=$(mktemp)
trap report EXIT

# The tests are built and run once, under the sanitizers; without that pass, here.
release_tests=OFF
[ "${VR50_SKIP_ASAN:-0}" = 1 ] && release_tests=ON
release_build() {
  # The test programs are configured here even when the sanitizers run them: the level replays
  # below build four of them by name and run them whole, so ctest is told their tests only when
  # it runs them here.
  # The engine and the game compile in batches (VR50_UNITY_LIBS) in every tree here. The test
  # programs' own code is not optimised: the replays' time is spent in the game's code.
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVR50_BUILD_TESTS=ON -DVR50_TESTS_IN_ALL=$release_tests -DVR50_LINE_TABLES_ONLY=ON \
        -DVR50_UNITY_LIBS=ON -DVR50_TEST_CODE_OPTIONS=-O0 -DVR50_DISCOVER_TESTS=$release_tests
  cmake --build build/release -j "$busy"
}
# One clang tree serves the AddressSanitizer + UBSan pass and the fuzz targets: the engine's and
# the game's objects carry the fuzzer's coverage as well, so they compile once for both. They
# are optimised a little (-O1: the tests' run time is spent there). The tests' own code, most of
# the compile, is not, and carries neither coverage (nothing fuzzes it) nor UBSan's checks (half
# its compile time): AddressSanitizer still watches every access it makes. The engine's and the
# game's common headers are precompiled here (the release tree, without, shows a missing include).
# The programs run whole (tools/run-test-programs.sh), so ctest is not told their tests: listing
# them would start each program once more after its link.
asan_build() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DVR50_TEST_CODE_OPTIONS="-O0;-fno-sanitize=undefined,fuzzer-no-link" \
        -DVR50_SANITIZE=fuzzer -DVR50_BUILD_BENCH=OFF -DVR50_PRECOMPILE_HEADERS=ON \
        -DVR50_UNITY_LIBS=ON -DVR50_LINE_TABLES_ONLY=ON -DVR50_DISCOVER_TESTS=OFF \
        -DBLOOMRALLY_ASSETS_FROM="$PWD/build/release/game/assets"
  local targets=(vr50_tests)
  [ "${VR50_SKIP_FUZZ:-0}" = 1 ] || targets+=(fuzz_targets)
  cmake --build build/asan -j "$busy" --target "${targets[@]}"
}
# The level table's recorded winning runs (every level), the two-venue campaign replay, the
# game's end (level 50 won, to the main menu), the seaside's bought decorations, the newcomer's
# lesson runs, the human-paced player's live stretches of level 5, the live run of the plant
# kinds no shipped level grows and the venues' asset groups on every way into a level in the
# release pass (under the sanitizers the campaign runs its first venue only); under the
# sanitizers each level costs about 12 s of CPU in one program, and they run the same game code
# as the older records of levels 1 to 4, which stay in this pass. So do the scripted player's
# drawn runs of level 1 and of level 3's weather (about 110 s of CPU there, 46 s in the release
# tree): the records of the same levels replay their game logic under the sanitizers. So do level
# 1's drawn runs to the pause screen and to the first care score (about 60 s of CPU there, 16 s in
# the release tree): the pause screen opens under the sanitizers in
# GameStart.PlayPauseAndBackToTheMenu, and level 1's records replay its intro and its care scores.
release_runs='*TheRecordReplaysToTheSameWin/Level*:*LevelRecordsTest.TheRecordReplaysToItsWin/*'
release_runs+=':*NewcomerLesson.*:HumanPace.*:*AllPlantsRunTest.*:*VenueGroupsInGame.*'
release_runs+=':CampaignRun.TheLastLevel*:CampaignRun.TheSeaside*'
release_runs+=':PlayLoopTest.ClicksThroughLevelOneToTheWin:WeatherRunTest.*'
release_runs+=':PlayLoopTest.ThePauseScreenHoldsTheGoalPapersStill'
release_runs+=':PlayLoopTest.TheIntroLeadsToTheFirstCareScore'
release_runs+=':SceneryBehindTheIntro.*:*DrawStateSeed.*'
asan_filter="-$release_runs"
# Each program runs them in a few processes (gtest's shards, each program's first shard first),
# not one process per test: 13 processes instead of 114 took a quarter less CPU. A failure
# still names its test (a replay's names its level) and prints its process's log. The campaign's
# five runs keep a process each: they are the longest, so they share the jobs best alone.
release_replays() {
  cmake --build build/release -j "$busy" --target test_game_levels test_game_playloop \
        test_game_campaign test_game_lessons
  GTEST_FILTER="$release_runs:CampaignRun.TwoVenues*" tools/run-test-programs.sh build/release \
    "$busy" test_game_campaign:5 test_game_playloop:4 test_game_levels:3 test_game_lessons:2
}
asan_run() {
  # The tests that are no test program's (the layer check, the X display run: mostly waits on
  # the X server) run beside the programs, not after them on one core.
  local status=0 xlog
  xlog=$(mktemp)
  ctest --test-dir build/asan --output-on-failure -LE gtest >"$xlog" 2>&1 &
  local others=$!
  # Whole programs, not one process per test: a sanitised process start costs about a second.
  # Freed memory stays with the allocator instead of going back to the system every few seconds
  # to be faulted in again: about 40 % less system time, 5 to 20 % less CPU a program (the fuzz
  # runs do the same).
  GTEST_FILTER="$asan_filter" \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_release_to_os_interval_ms=-1 \
    UBSAN_OPTIONS=print_stacktrace=1 tools/run-test-programs.sh build/asan "$busy" || status=1
  wait "$others" || status=1
  cat "$xlog"
  rm -f "$xlog"
  return $status
}
# Only the programs whose code runs threads: the loader thread (textures, animated textures),
# the atlas builder, the sound thread and spooler, the engine's threads and locks, the particles'
# two-thread update and the device's first-run warm-up thread.
tsan_tests=(test_assets test_atlas test_animtex test_texture test_sound test_core test_particles
            test_d3d9)
# clang, as the sanitizer tree: with its precompiled headers and the batches the engine and the
# six programs take under half the compile CPU of the GCC tree before (about 190 s against 394).
tsan_build() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DVR50_SANITIZE=thread -DVR50_BUILD_BENCH=OFF \
        -DVR50_PRECOMPILE_HEADERS=ON -DVR50_UNITY_LIBS=ON -DVR50_LINE_TABLES_ONLY=ON \
        -DVR50_DISCOVER_TESTS=OFF
  cmake --build build/tsan -j "$busy" --target "${tsan_tests[@]}"
}
tsan_run() {
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/texture/tsan.supp" \
    tools/run-test-programs.sh build/tsan "$jobs" "${tsan_tests[@]}"
}

timed "format" tools/check-format.sh
# The optimised tree builds what ships and what is timed, and the content every tree uses.
timed "release build" release_build
if [ "${VR50_SKIP_ASAN:-0}" != 1 ]; then
  timed "release replays" release_replays
  timed "asan build" asan_build
  timed "asan run" asan_run
else
  timed "release run" ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300
fi
if [ "${VR50_SKIP_TSAN:-0}" != 1 ]; then
  timed "tsan build" tsan_build
  timed "tsan run" tsan_run
fi
if [ "${VR50_SKIP_FUZZ:-0}" != 1 ]; then
  if [ "${VR50_SKIP_ASAN:-0}" != 1 ]; then
    export VR50_FUZZ_BUILD=build/asan  # the targets were built with the tests
    timed "fuzz run" tools/fuzz.sh all "${VR50_FUZZ_SECONDS:-10}" "$jobs"
  else
    timed "fuzz build and run" tools/fuzz.sh all "${VR50_FUZZ_SECONDS:-10}" "$jobs"
  fi
fi
