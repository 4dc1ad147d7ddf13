#!/usr/bin/env bash
# Image decoding through the engine's loaders beside the raw libraries on the peers' decode
# workloads, in one run: bench_decode's engine and raw benchmarks, repeated and randomly
# interleaved so machine load falls on both alike; prints the median MB/s of each pair and the
# engine's share of the raw library's speed.
# Usage: bench/decode_side_by_side.sh [ASSETS_DIR] [BUILD_DIR] [REPETITIONS]
#   ASSETS_DIR defaults to /tmp/peers/assets (run the peers' assets/make_assets.sh there first),
#   BUILD_DIR to build/release, REPETITIONS to 7.
set -euo pipefail
assets=${1:-/tmp/peers/assets}
build=${2:-build/release}
reps=${3:-7}
cd "$(dirname "$0")/.."
[ -x "$build/bench/bench_decode" ] || cmake --build "$build" --target bench_decode
load_before=$(cut -d' ' -f1 /proc/loadavg)
out=$(VR50_BENCH_DECODE_DIR="$assets" "$build/bench/bench_decode" \
  --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.3 \
  --benchmark_format=csv 2>/dev/null)
load_after=$(cut -d' ' -f1 /proc/loadavg)
# CSV: name,iterations,real_time,cpu_time,time_unit,...,MBps_out (the last column).
printf '%s\n' "$out" | awk -F, -v a="$load_before" -v b="$load_after" '
  $1 ~ /_median"?$/ {
    name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
    split(name, part, "/"); side = part[1]; input = part[2]
    mbps[side, input] = $NF; ms[side, input] = $3; inputs[input] = 1
  }
  END {
    printf "%-12s %14s %14s %12s %12s %8s\n", "input", "engine MB/s", "raw MB/s", "engine ms", "raw ms", "ratio"
    for (i in inputs) {
      e = mbps["BM_Engine", i]; r = mbps["BM_Raw", i]
      printf "%-12s %14.1f %14.1f %12.2f %12.2f %8.2f\n", i, e, r, ms["BM_Engine", i], ms["BM_Raw", i], e / r
    }
    printf "load average %s -> %s\n", a, b
  }'
