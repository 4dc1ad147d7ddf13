#!/usr/bin/env bash
# First runs of a new install: each level given played to its end by bench_level with empty
# caches of its own (FIRST_RUN=1: no draw-state record, no Mesa shader cache), pinned to two
# cores with two rasteriser threads, one after another. Prints each level's slow frames and its
# RESULT line between the 1-minute load averages at its start and end.
#
#   bench/level_first_runs.sh [BUILD_DIR] [LEVEL...]   (default build/release; 1 2 11 21 31 41 50)
#   CORES=4,5 (default 0,1)  LEVEL_SECONDS=n (each level's first n seconds only)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
shift || true
levels=("$@")
[ ${#levels[@]} -eq 0 ] && levels=(1 2 11 21 31 41 50)
cores=${CORES:-0,1}
bench="$PWD/$build/game/bench_level"
[ -x "$bench" ] || { echo "no $bench: cmake --build $build --target bench_level" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for level in "${levels[@]}"; do
  echo "level $level on cores $cores, load $(cut -d' ' -f1 /proc/loadavg)"
  (cd "$work" && FIRST_RUN=1 LEVEL=$level SLOW_FRAMES=1 LP_NUM_THREADS=2 \
    taskset -c "$cores" "$bench" 2>/dev/null | grep -E '^(RESULT|slow frame)' |
    sed 's/ (monotonic.*//')
  echo "load $(cut -d' ' -f1 /proc/loadavg)"
done
