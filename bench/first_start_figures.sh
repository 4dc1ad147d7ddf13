#!/usr/bin/env bash
# A new install's first start against a later start of the game: game_startup's time from the
# process's start to the first picture and to the drawn main menu. A first start has an empty
# user folder and empty caches of its own (XDG_DATA_HOME, XDG_CACHE_HOME: the draw-state record
# the game keeps between runs and Mesa's shader cache; MESA_SHADER_CACHE_DIR, MESA_GLSL_CACHE_DIR
# and VR50_CACHE_HOME unset), as bench_level's FIRST_RUN=1; a later start keeps the folders a
# warm-up run made. The two alternate run by run, for one build and optionally another (a
# before/after), so a change in the machine's load reaches all of them.
#
#   bench/first_start_figures.sh [RUNS] [BUILD_DIR] [OTHER_BUILD_DIR]
#
# RUNS (default 11) runs of each kind and build; BUILD_DIR (default build/release) and
# OTHER_BUILD_DIR each hold game/game_startup beside the game's asset tree. CORES (e.g. 4,5)
# pins every run to those cores. Prints each run's two figures, then a RESULT line a build and
# kind: the medians of picture_ms and menu_ms, every run's, and the load average before and after.
set -euo pipefail
runs=${1:-11}
build=$(cd "${2:-build/release}" && pwd)
other=${3:+$(cd "$3" && pwd)}
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
unset MESA_SHADER_CACHE_DIR MESA_GLSL_CACHE_DIR VR50_CACHE_HOME
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
builds=("$build" ${other:+"$other"})
label() { echo "$(basename "$(dirname "$1")")_$(basename "$1")"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

one() {  # one BUILD KIND FOLDER -> "picture_ms menu_ms" appended to the build's kind file
  local b=$1 kind=$2 folder=$3 out
  local pin=()
  [ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
  out=$(cd "$work" && XDG_DATA_HOME="$folder/data" XDG_CACHE_HOME="$folder/cache" \
    "${pin[@]}" "$b/game/game_startup" 2>&1) || true
  local picture menu
  picture=$(sed -n 's/.*first picture after \([0-9.]*\) ms.*/\1/p' <<< "$out")
  menu=$(sed -n 's/.*first main-menu frame after \([0-9.]*\) ms.*/\1/p' <<< "$out")
  echo "${picture:-0} ${menu:-0}" >> "$work/$(label "$b").$kind"
  echo "  $(label "$b") $kind: first picture ${picture:-?} ms, drawn menu ${menu:-?} ms"
}

for b in "${builds[@]}"; do
  : > "$work/$(label "$b").first"
  : > "$work/$(label "$b").later"
  one "$b" warmup "$work/later-$(label "$b")" > /dev/null  # makes the later starts' folders
done
before=$(load)
for ((i = 0; i < runs; i++)); do
  for b in "${builds[@]}"; do
    rm -rf "$work/first"
    one "$b" first "$work/first"
    one "$b" later "$work/later-$(label "$b")"
  done
done
after=$(load)
for b in "${builds[@]}"; do
  for kind in first later; do
    f="$work/$(label "$b").$kind"
    echo "RESULT name=game_${kind}_start label=$(label "$b")" \
      "picture_ms=$(cut -d' ' -f1 "$f" | median) menu_ms=$(cut -d' ' -f2 "$f" | median)" \
      "runs=$runs pictures=$(cut -d' ' -f1 "$f" | paste -sd,)" \
      "menus=$(cut -d' ' -f2 "$f" | paste -sd,) load=$before-$after"
  done
done
