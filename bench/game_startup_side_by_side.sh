#!/usr/bin/env bash
# Start-up of the game beside LÖVE 11.4's, interleaved in one run: process start to the first
# drawn frame of the main menu, then exit. The game runs as bench/game_startup.cpp (its own entry
# and callbacks; the draw callback quits once a frame has shown the menu), with a fresh user folder
# each run, like a first start; LÖVE opens its window and quits in love.load (the peers'
# love-startup). Both on SDL's offscreen driver (EGL pbuffer, llvmpipe).
# Usage: bench/game_startup_side_by_side.sh [RUNS] [BUILD_DIR] [PEERS_DIR]
#   RUNS defaults to 21, BUILD_DIR to build/release, PEERS_DIR to ../shared/bench-peers.
set -euo pipefail
runs=${1:-21}
build=${2:-build/release}
cd "$(dirname "$0")/.."
peers=${3:-$(cd .. && pwd)/shared/bench-peers}
game="$PWD/$build/game/game_startup"
[ -x "$game" ] || cmake --build "$build" --target game_startup
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$peers/love-startup" "$work/love-startup"

time_one() {  # time_one DIR COMMAND... -> "wall_ms cpu_ms" (cpu: user + system)
  local dir=$1
  shift
  rm -rf "$work/xdg"
  (cd "$dir" && XDG_DATA_HOME="$work/xdg" /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" \
    > /dev/null 2>&1) || echo "failed: $*" >&2
  awk '{ printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One warm-up each (page cache, shader cache), then alternate.
time_one "$work" love love-startup > /dev/null
time_one "$work" "$game" > /dev/null
: > "$work/love.txt"
: > "$work/game.txt"
load_before=$(cut -d' ' -f1 /proc/loadavg)
for ((i = 0; i < runs; i++)); do
  time_one "$work" love love-startup >> "$work/love.txt"
  time_one "$work" "$game" >> "$work/game.txt"
done
load_after=$(cut -d' ' -f1 /proc/loadavg)
love_ms=$(cut -d' ' -f1 "$work/love.txt" | median)
game_ms=$(cut -d' ' -f1 "$work/game.txt" | median)
love_cpu=$(cut -d' ' -f2 "$work/love.txt" | median)
game_cpu=$(cut -d' ' -f2 "$work/game.txt" | median)
echo "RESULT name=love_startup median_ms=$love_ms cpu_ms=$love_cpu runs=$runs"
echo "RESULT name=game_startup median_ms=$game_ms cpu_ms=$game_cpu runs=$runs"
awk -v e="$game_ms" -v l="$love_ms" -v ec="$game_cpu" -v lc="$love_cpu" -v a="$load_before" \
  -v b="$load_after" -v n="$(nproc)" 'BEGIN {
    printf "game / love: wall %.2f, cpu %.2f   (load average %s -> %s on %d cores)\n",
           e / l, ec / lc, a, b, n }'
