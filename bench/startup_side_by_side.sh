#!/usr/bin/env bash
# Start-up of the engine sample beside LÖVE 11.4's, interleaved in one run: process start to the
# first frame and exit. The sample draws one frame ("options=sampleframes=1"); LÖVE opens its
# window and quits in love.load (the peers' love-startup). Both open an 800x600-class window on
# SDL's offscreen driver (EGL pbuffer, llvmpipe).
# Usage: bench/startup_side_by_side.sh [RUNS] [BUILD_DIR] [PEERS_DIR]
#   RUNS defaults to 21, BUILD_DIR to build/release, PEERS_DIR to ../shared/bench-peers.
set -euo pipefail
runs=${1:-21}
build=${2:-build/release}
cd "$(dirname "$0")/.."
peers=${3:-$(cd .. && pwd)/shared/bench-peers}
sample="$PWD/$build/samples/vireo_sample"
[ -x "$sample" ] || cmake --build "$build" --target vireo_sample
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$peers/love-startup" "$work/love-startup"
mkdir -p "$work/sample"

time_one() {  # time_one DIR COMMAND... -> "wall_ms cpu_ms" (cpu: user + system)
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" > /dev/null 2>&1) ||
    echo "failed: $*" >&2
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One warm-up each (page cache, shader cache), then alternate.
time_one "$work" love love-startup > /dev/null
time_one "$work/sample" "$sample" "options=sampleframes=1" > /dev/null
: > "$work/love.txt"
: > "$work/engine.txt"
load_before=$(cut -d' ' -f1 /proc/loadavg)
for ((i = 0; i < runs; i++)); do
  time_one "$work" love love-startup >> "$work/love.txt"
  time_one "$work/sample" "$sample" "options=sampleframes=1" >> "$work/engine.txt"
done
load_after=$(cut -d' ' -f1 /proc/loadavg)
love_ms=$(cut -d' ' -f1 "$work/love.txt" | median)
engine_ms=$(cut -d' ' -f1 "$work/engine.txt" | median)
love_cpu=$(cut -d' ' -f2 "$work/love.txt" | median)
engine_cpu=$(cut -d' ' -f2 "$work/engine.txt" | median)
echo "RESULT name=love_startup median_ms=$love_ms cpu_ms=$love_cpu runs=$runs"
echo "RESULT name=engine_startup median_ms=$engine_ms cpu_ms=$engine_cpu runs=$runs"
awk -v e="$engine_ms" -v l="$love_ms" -v ec="$engine_cpu" -v lc="$love_cpu" -v a="$load_before" \
  -v b="$load_after" -v n="$(nproc)" 'BEGIN {
    printf "engine / love: wall %.2f, cpu %.2f   (load average %s -> %s on %d cores)\n",
           e / l, ec / lc, a, b, n }'
