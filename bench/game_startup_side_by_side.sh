#!/usr/bin/env bash
# Start-up of the game beside LÖVE 11.4's, interleaved in one run: process start to the first
# drawn frame of the main menu, then exit. The game runs as bench/game_startup.cpp (its own entry
# and callbacks; the draw callback quits once a frame has shown the menu), with a fresh user folder
# each run, like a first start; LÖVE opens its window and quits in love.load (the peers'
# love-startup). Then first starts against later ones (a profile kept from the run before),
# interleaved. All on SDL's offscreen driver (EGL pbuffer, llvmpipe).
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

# shellcheck source=bench/startup_compare.sh
source bench/startup_compare.sh
compare_startups game 1 "$work" "$game"

# First against later starts, interleaved in one run: the same program with an empty user folder,
# then with the profile the previous run kept.
: > "$work/first.txt"
: > "$work/later.txt"
: > "$work/first_menu.txt"
: > "$work/later_menu.txt"
time_one 2 "$work" "$game" > /dev/null  # makes the kept profile
for ((i = 0; i < runs; i++)); do
  : > "$work/menu.txt"
  time_one 1 "$work" "$game" >> "$work/first.txt"
  cat "$work/menu.txt" >> "$work/first_menu.txt"
  : > "$work/menu.txt"
  time_one 2 "$work" "$game" >> "$work/later.txt"
  cat "$work/menu.txt" >> "$work/later_menu.txt"
done
for start in first later; do
  echo "RESULT name=game_${start}_start median_ms=$(cut -d' ' -f1 "$work/$start.txt" | median)" \
    "cpu_ms=$(cut -d' ' -f2 "$work/$start.txt" | median)" \
    "menu_ms=$(median < "$work/${start}_menu.txt") runs=$runs"
done
