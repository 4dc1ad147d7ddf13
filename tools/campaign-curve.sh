#!/bin/sh
# The campaign's shape for the level designer: two model players play every level, normal and
# hard: the quick model at a quick person's pace (it waits for the gardener to finish what she
# was sent to do, then reacts 0.6 s of game time before each click) and the human model, an
# ordinary person (about 1 s to react, a late or stray click now and then, not always the most
# urgent thing first, a hazard's warning answered late; seeded, so each run plays the same). The
# level files and their runs become the table in assets/levels/README.md and the plot beside
# campaigncurve's source; the summary of the runs is kept beside it (campaign-runs.tsv), so that
# the build can check the table against the level files without playing.
#
#   taskset -c 2-7 tools/campaign-curve.sh [build tree] [jobs]
#
# The build tree (default build/release, a tree with the tests) builds test_game_levels and
# campaigncurve, which do not wait on the build's check of the table this remakes; the levels run one a process and model, `jobs` at a time (default 3): the 200
# runs took 23 minutes (34 minutes of CPU) on two jobs of a busy machine. Under
# VR50_HUMAN_PACE_DIR (default <tree>/humanpace) each level and model leaves its record
# (level<N>[_hard][_person].txt, a replayable run), its end state and its summary line, and
# summary.tsv gathers them. The quick model's winning runs are the levels' committed records:
# each is copied to its record and end state in tests/game (levels/records/ for the backyard,
# playloop/record<N> for the other venues), so a record and its table row come from one run.
# VR50_HUMAN_PACE_LEVELS ("5 27_hard") plays only those levels again
# and keeps the other levels' runs (from the kept summary); VR50_CAMPAIGN_TABLE_ONLY=1 plays
# none and draws from the summary already there, else the kept one (from the level files alone
# when there is none).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
jobs=${2:-3}
out=${VR50_HUMAN_PACE_DIR:-$build/humanpace}
summary=$out/summary.tsv
plot=$root/tools/content/campaigncurve/campaign-curve.png
kept=$root/tools/content/campaigncurve/campaign-runs.tsv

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
    # Mesa's software renderer would start a drawing thread per core in every process: the
    # runs already fill the cores (one level took 69 s of wall time with them, 5 s without).
    export LP_NUM_THREADS=${LP_NUM_THREADS:-0}
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VR50_HUMAN_PACE_DIR="$out" program
    # One level and model a process, `jobs` at a time, the human model's first: its runs are
    # the longer ones.
    for level in $levels; do printf '%s person\n' "$level"; done >"$out/runs"
    for level in $levels; do printf '%s quick\n' "$level"; done >>"$out/runs"
    xargs -P "$jobs" -L 1 sh -c 'VR50_HUMAN_PACE_LEVEL=$0 VR50_HUMAN_PACE_MODEL=$1 "$program" \
        --gtest_filter=HumanPaceRun.PlaysTheLevel >"$VR50_HUMAN_PACE_DIR/level$0_$1.log" 2>&1 ||
        echo "campaign-curve: level $0 ($1 model) failed; see $VR50_HUMAN_PACE_DIR/level$0_$1.log" >&2' \
        <"$out/runs"
    # The summaries of this run's levels (an earlier run's files in the folder stay out).
    played=$(for level in $levels; do
        for model in "" _person; do
            [ ! -f "$out/level${level}${model}_summary.tsv" ] ||
                printf '%s\n' "$out/level${level}${model}_summary.tsv"
        done
    done)
    first=$(printf '%s\n' "$played" | head -n 1)
    {
        head -n 1 "$first"
        {
            # When only some levels were played, the kept runs first: a level played again
            # replaces its row, and the levels not played keep theirs.
            [ -z "${VR50_HUMAN_PACE_LEVELS:-}" ] || [ ! -f "$kept" ] || tail -n +2 "$kept"
            for file in $played; do tail -n +2 "$file"; done
        } | awk -F '\t' '{ row[$1 FS $2 FS $3] = $0 } END { for (key in row) print row[key] }' |
            sort -t "$(printf '\t')" -k1,1n -k2,2r -k3,3r
    } >"$summary"
    cp "$summary" "$kept"
    for level in $levels; do
        end=$out/level${level}_end.txt
        [ -f "$end" ] && [ "$(head -n 1 "$end")" = "won 1" ] || {
            echo "campaign-curve: level $level: the quick model did not win; its record is kept" >&2
            continue
        }
        if [ "${level%_hard}" -le 10 ]; then
            record=$root/tests/game/levels/records/level$level
        else
            record=$root/tests/game/playloop/record$level
        fi
        cp "$out/level$level.txt" "$record.txt"
        cp "$end" "${record}_expected.txt"
    done
    echo "campaign-curve: $(($(wc -l <"$summary") - 1)) levels played, summary in $summary"
fi

[ -f "$summary" ] || summary=$kept
[ -f "$summary" ] || summary=-
"$curve" "$root/assets/levels" "$summary" "$root/assets/levels/README.md" "$plot"
echo "campaign-curve: table in assets/levels/README.md, plot in ${plot#"$root"/}"
