#!/bin/sh
# The campaign's shape for the level designer: the level player plays every level, normal and
# hard, at a person's pace (it waits for the gardener to finish what she was sent to do, then
# reacts 0.6 s of game time before each click), and the level files and its runs become the table
# in assets/levels/README.md and the plot beside campaigncurve's source.
#
#   taskset -c 2-7 tools/campaign-curve.sh [build tree] [jobs]
#
# The build tree (default build/release, a tree with the tests) builds test_game_levels and
# campaigncurve; the levels run in `jobs` parallel shards (default 3), about a quarter of an hour
# on three jobs. Under VR50_HUMAN_PACE_DIR (default <tree>/humanpace) each level leaves its
# record (level<N>[_hard].txt, a replayable run), its end state and its summary line, and
# summary.tsv gathers them. VR50_CAMPAIGN_TABLE_ONLY=1 skips the runs and draws from the
# summary already there ("-" as the summary: the level files alone).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
jobs=${2:-3}
out=${VR50_HUMAN_PACE_DIR:-$build/humanpace}
summary=$out/summary.tsv
plot=$root/tools/content/campaigncurve/campaign-curve.png

cmake --build "$build" -j "$jobs" --target test_game_levels campaigncurve
program=$(find "$build/tests" -name test_game_levels -type f -perm -u+x | head -n 1)
curve=$(find "$build" -name campaigncurve -type f -perm -u+x | head -n 1)

if [ "${VR50_CAMPAIGN_TABLE_ONLY:-0}" != 1 ]; then
    rm -rf "$out"
    mkdir -p "$out"
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VR50_HUMAN_PACE_DIR="$out"
    pids=
    shard=0
    while [ "$shard" -lt "$jobs" ]; do
        GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
            "$program" --gtest_filter='Campaign/HumanPaceRun.*' >"$out/shard$shard.log" 2>&1 &
        pids="$pids $!"
        shard=$((shard + 1))
    done
    failed=0
    for pid in $pids; do
        wait "$pid" || failed=1
    done
    [ "$failed" = 0 ] || echo "campaign-curve: a shard failed; see $out/shard*.log" >&2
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
