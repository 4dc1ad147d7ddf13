#!/usr/bin/env bash
# The game's two player-facing figures in one run, so both meet the same load: start-up beside
# LÖVE 11.4's (game_startup_side_by_side.sh), then the CPU it takes idle in its main menu
# (game_idle_cpu.sh), for this build and, when given, another one (a before/after).
# Usage: bench/game_figures.sh [RUNS] [IDLE_SECONDS] [BUILD_DIR] [OTHER_BUILD_DIR]
set -euo pipefail
runs=${1:-11}
seconds=${2:-20}
build=${3:-build/release}
other=${4:-}
cd "$(dirname "$0")/.."
echo "== start-up, $build"
bench/game_startup_side_by_side.sh "$runs" "$build"
for dir in "$build" $other; do
  echo "== idle in the main menu, $dir"
  bench/game_idle_cpu.sh "$seconds" "$dir"
done
