#!/usr/bin/env bash
# Makes the draw-state record the game ships (assets/warmup/gl-draw-states) again from real runs:
# level 1 replayed to its win, then the first 20 s of level 10 (the backyard's last level), then
# the first seconds of levels 27 and 50 (the third and fifth venues' busiest) three times each,
# with an empty record of their own and no shipped one, headless. Those runs add a state whose
# vertices are all white, which only some of them draw.
#
#   tools/make-draw-state-seed.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target bench_level
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VR50_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/xdg"
# The built copy goes, so that the runs record only what they draw (the build copies it again).
rm -f "$build/game/assets/warmup/gl-draw-states"
(cd "$work" && LEVEL=1 "$OLDPWD/$build/game/bench_level" | grep '^RESULT')
(cd "$work" && LEVEL=10 LEVEL_SECONDS=20 "$OLDPWD/$build/game/bench_level" | grep '^RESULT')
for level in 27 50 27 50 27 50; do
  (cd "$work" && LEVEL=$level LEVEL_SECONDS=5 "$OLDPWD/$build/game/bench_level" | grep '^RESULT')
done
cp "$work/cache/gl-draw-states" assets/warmup/gl-draw-states
cmake --build "$build" --target bloomrally_content > /dev/null
echo "assets/warmup/gl-draw-states: $(($(stat -c %s assets/warmup/gl-draw-states) / 160)) states"
