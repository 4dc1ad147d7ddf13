#!/bin/sh
# The campaign's shape for the level designer: the level player plays every level, normal and
# hard, at a person's pace (it waits for the gardener to finish what she was sent to do, then
# reacts 0.6 s of game time before each click), and the level files and its runs become the table
# in assets/levels/README.md and the plot beside campaigncurve's source.
#
#   taskset -c 2-7 tools/campaign-curve.sh [build tree] [jobs]
#
# The build tree (default build/release, a tree with the tests) builds test_game_levels and
# campaigncurve; the levels run one a process, `jobs` at a time (default 3): about 17 minutes on
# three jobs of a busy machine for the 100 levels (7 hours of play). Under VR50_HUMAN_PACE_DIR (default <tree>/humanpace) each level leaves its
# record (level<N>[_hard].txt, a replayable run), its end state and its summary line, and
# summary.tsv gathers them. VR50_HUMAN_PACE_LEVELS ("5 27_hard") plays only those levels again
# and keeps the other levels' runs; VR50_CAMPAIGN_TABLE_ONLY=1 plays none and draws from the
# summary already there (from the level files alone when there is none).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
jobs=${2:-3}
out=${VR50_HUMAN_PACE_DIR:-$build/humanpace}
summary=$out/summary.tsv
plot=$root/tools/content/campaigncurve/campaign-curve.png

cmake --build "$build" -j "$jobs" --target test_game_levels campaigncurve
program=$build/tests/test_game_levels
curve=$build/campaigncurve

if [ "${VR50_CAMPAIGN_TABLE_ONLY:-0}" != 1 ]; then
    levels=${VR50_HUMAN_PACE_LEVELS:-}
    if [ -z "$levels" ]; then
        rm -rf "$out"
        levels=$(for n in $(seq 1 50); do printf '%s %s_hard ' "$n" "$n"; done)
    fi
    mkdir -p "$out"
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VR50_HUMAN_PACE_DIR="$out" program
    # One level a process, `jobs` at a time.
    printf '%s\n' $levels |
        xargs -P "$jobs" -I '{}' sh -c 'VR50_HUMAN_PACE_LEVEL={} "$program" \
            --gtest_filter=HumanPaceRun.PlaysTheLevel >"$VR50_HUMAN_PACE_DIR/level{}.log" 2>&1 ||
            echo "campaign-curve: level {} failed; see $VR50_HUMAN_PACE_DIR/level{}.log" >&2'
    first=$(ls "$out"/level*_summary.tsv | head -n 1)
    {
        head -n 1 "$first"
        for file in "$out"/level*_summary.tsv; do tail -n +2 "$file"; done |
            sort -t "$(printf '\t')" -k1,1n -k2,2r
    } >"$summary"
    echo "campaign-curve: $(($(wc -l <"$summary") - 1)) levels played, summary in $summary"
fi

[ -f "$summary" ] || summary=-
"$curve" "$root/assets/levels" "$summary" "$root/assets/levels/README.md" "$plot"
echo "campaign-curve: table in assets/levels/README.md, plot in ${plot#"$root"/}"
