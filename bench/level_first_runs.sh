#!/usr/bin/env bash
# First runs of a new install: each level given played to its end by bench_level with empty
# caches of its own (FIRST_RUN=1: no draw-state record, no Mesa shader cache), pinned to two
# cores with two rasteriser threads, one after another. Prints each level's slow frames and its
# RESULT line between the 1-minute load averages at its start and end.
#
#   bench/level_first_runs.sh [BUILD_DIR] [LEVEL...]   (default build/release; 1 2 11 21 31 41 50)
#   CORES=4,5 (default 0,1)  LEVEL_SECONDS=n (each level's first n seconds only)
#   PERF=1: each level under `perf record -k mono` (1 kHz, no call graphs); every slow frame is
#   followed by the main thread's samples in it and its most sampled functions. A frame that
#   counted many milliseconds of CPU with next to no samples did not run: the virtual machine's
#   core was taken from it (the guest counts that time to the thread it stopped).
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

# The main thread's samples in each slow frame of $1 (bench output) from $2 (perf data).
frame_samples() {
  local main
  # A level with no slow frame, or a perf run with no samples, is a result too: under pipefail a
  # grep that finds nothing (or a sort cut short by head) would end the whole script here.
  main=$(perf script -i "$2" -F tid 2>/dev/null | sort | uniq -c | sort -rn | awk 'NR == 1 {print $2}') || true
  { grep '^slow frame' "$1" || true; } | while read -r line; do
    local span from to
    span=$(echo "$line" | grep -oE 'monotonic [0-9.]+-[0-9.]+' | cut -d' ' -f2)
    from=${span%-*}
    to=${span#*-}
    echo "$line" | sed 's/ (monotonic.*//'
    echo "  samples: $(perf script -i "$2" --tid "$main" --time "$from,$to" -F time 2>/dev/null |
      wc -l); $(perf script -i "$2" --tid "$main" --time "$from,$to" -F ip,sym 2>/dev/null |
      awk '{$1 = ""; print}' | sort | uniq -c | sort -rn | awk 'NR <= 5' |
      awk '{n = $1; $1 = ""; printf "%s x%d; ", substr($0, 2, 60), n}')"
  done
}

for level in "${levels[@]}"; do
  echo "level $level on cores $cores, load $(cut -d' ' -f1 /proc/loadavg)"
  if [ -n "${PERF:-}" ]; then
    (cd "$work" && FIRST_RUN=1 LEVEL=$level SLOW_FRAMES=1 LP_NUM_THREADS=2 \
      taskset -c "$cores" perf record -q -k mono -F 999 -o "$work/perf.data" "$bench" \
      2>/dev/null | grep -E '^(RESULT|slow frame)' > "$work/out.txt") || true
    frame_samples "$work/out.txt" "$work/perf.data"
    grep '^RESULT' "$work/out.txt" || echo "level $level gave no result"
    rm -f "$work/perf.data"
  else
    (cd "$work" && FIRST_RUN=1 LEVEL=$level SLOW_FRAMES=1 LP_NUM_THREADS=2 \
      taskset -c "$cores" "$bench" 2>/dev/null | grep -E '^(RESULT|slow frame)' |
      sed 's/ (monotonic.*//')
  fi
  echo "load $(cut -d' ' -f1 /proc/loadavg)"
done
