#!/bin/sh
# The human model plays the campaign in the real game, for the level designer: from a first start
# by clicks (the chooser, the venue map, every level in order with its shop), the asked levels
# played by the human model (an ordinary person, seeded by level and mode), the levels between
# them by the quick model; the hard levels are reached as a player reaches them (the normal levels
# to the end of their venue, then the map's hard mode from the first hard level). Each asked level
# leaves its result (won, expert, the share of the clock used against the expert mark, the score)
# and its frames: the intro card, the shop, the garden at a quarter and at half of the clock, the
# result once its tally has run. See HumanPlay in tests/game/campaign/HumanPlayRunTest.cpp.
#
#   tools/human-play.sh [build tree] [frames folder]
#
# The build tree (default build/release, a tree with the tests) builds test_game_campaign; the
# frames and the runs' logs go to the frames folder (default <tree>/human-play), the summary
# table to its table.tsv and to the output. Two runs go side by side, niced: the normal levels
# VR50_HUMAN_PLAY_LEVELS (default "1 2 3 4 12 24 34 45") and the hard ones VR50_HUMAN_PLAY_HARD
# (default "12_hard 20_hard"; empty for none). With the defaults the normal run (45 levels) took
# 50 minutes of wall time and the hard run (normal 1-20, then hard 1-20) 41 minutes beside it, on
# a machine busy with other helpers' builds: about 50 minutes for the command.
# VR50_HUMAN_PLAY_FROM, a venue's first level (21, 31, 41), starts the normal run there with the
# levels before it given as won: a venue's money and garden are its own, so its levels play as in
# the whole chain (with VR50_HUMAN_PLAY_HARD="").
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
out=${2:-$build/human-play}
normal=${VR50_HUMAN_PLAY_LEVELS-1 2 3 4 12 24 34 45}
hard=${VR50_HUMAN_PLAY_HARD-12_hard 20_hard}

cmake --build "$build" -j 4 --target test_game_campaign
program=$build/tests/test_game_campaign
mkdir -p "$out"
start=$(date +%s)

# One run of the program over a list of levels, its table rows to table-<name>.tsv; the frames of
# its kind from an earlier run go first (the other kind's stay).
play() {
    rm -f "$out/table-$1.tsv" "$out/run-$1.log"
    if [ "$1" = hard ]; then
        rm -f "$out"/level*_hard_*.png "$out"/map_hard_mode.png
    else
        rm -f "$out"/level[0-9]_[0-9]_*.png "$out"/level[0-9][0-9]_[0-9]_*.png
    fi
    SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VR50_HUMAN_PLAY_LEVELS="$2" \
        VR50_SCREENSHOT_DIR="$out" VR50_HUMAN_PLAY_TABLE="$out/table-$1.tsv" \
        nice -n 5 "$program" --gtest_filter=HumanPlay.AskedLevelsFromTheFirstStart \
        >"$out/run-$1.log" 2>&1
}

status=0
pids=""
if [ -n "$normal" ]; then
    play normal "$normal" &
    pids="$pids $!"
fi
if [ -n "$hard" ]; then
    play hard "$hard" &
    pids="$pids $!"
fi
for pid in $pids; do
    wait "$pid" || status=1
done

{
    printf 'level\tmode\tresult\texpert\tclock used %%\texpert mark %%\tscore\ttries\n'
    cat "$out"/table-*.tsv 2>/dev/null | sort -t "$(printf '\t')" -k2,2r -k1,1n
} >"$out/table.tsv"
grep -h '^level [0-9]' "$out"/run-*.log || true
echo
column -t -s "$(printf '\t')" "$out/table.tsv" 2>/dev/null || cat "$out/table.tsv"
echo
echo "frames and logs: $out; wall time $(( $(date +%s) - start )) s"
[ "$status" = 0 ] || echo "a run failed: see $out/run-*.log"
exit "$status"
