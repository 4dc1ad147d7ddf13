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

# shellcheck source=bench/startup_compare.sh
source bench/startup_compare.sh
compare_startups engine 0 "$work/sample" "$sample" "options=sampleframes=1"
