#!/usr/bin/env bash
# Decoding speed of the engine's Ogg Vorbis source beside oggdec, on the same file, in one run.
# Usage: bench/ogg_side_by_side.sh FILE.ogg [BUILD_DIR]   (BUILD_DIR defaults to build/release)
set -euo pipefail
file=${1:?usage: bench/ogg_side_by_side.sh FILE.ogg [BUILD_DIR]}
build=${2:-build/release}
cd "$(dirname "$0")/.."
[ -x "$build/bench/bench_ogg" ] || cmake --build "$build" --target bench_ogg

# Playback length in seconds, from ogginfo's "Playback length: 1m:00.000s".
length=$(ogginfo "$file" | sed -n 's/.*Playback length: \([0-9]*\)m:\([0-9.]*\)s.*/\1 \2/p' |
         awk '{ print $1 * 60 + $2 }')
best=
for _ in 1 2 3; do
  start=$(date +%s.%N)
  oggdec --quiet -o /dev/null "$file"
  end=$(date +%s.%N)
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
  best=$(awk -v t="$t" -v b="${best:-1e9}" 'BEGIN { print (t < b) ? t : b }')
done
awk -v len="$length" -v t="$best" 'BEGIN { printf "RESULT name=oggdec x_realtime=%.0f\n", len / t }'

VR50_BENCH_OGG="$file" "$build/bench/bench_ogg" --benchmark_filter='given' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
