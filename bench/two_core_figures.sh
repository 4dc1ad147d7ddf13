#!/usr/bin/env bash
# The game's and the engine's figures on two cores, as a player's small laptop would run them:
# every program pinned to CORES (default 0,1) with two rasteriser threads (LP_NUM_THREADS=2),
# LÖVE 11.4's runs interleaved with ours in the same run, and the load average printed with
# every line (the other cores may be busy: the figures say how busy).
#
#   bench/two_core_figures.sh [ROUNDS] [BUILD_DIR] [OTHER_BUILD_DIR]
#
# BUILD_DIR (default build/release) and OTHER_BUILD_DIR (a before/after, optional) each hold
# game/game_startup, game/bench_level, bench/bench_text and bench/bench_particles. PARTS picks
# what runs (default "startup firststart text particles level"):
#   startup    process start to the drawn main menu (game_startup, a later start: the profile
#              kept) and to its exit, beside LÖVE's love-startup (window open, quit in
#              love.load) and bench/peers/love-startup-menu (the menu's ten pictures read from
#              BUILD_DIR's asset tree and loaded, a first frame
#              of them and a line of text drawn and presented, then quit), STARTUP_ROUNDS
#              (ROUNDS) runs each, interleaved; medians of wall and CPU time
#   firststart first starts (an empty user folder each run) with BUSY_HOGS (4) busy loops pinned
#              to the same cores: the time from process start to the first picture the window
#              shows and to the drawn main menu (game_startup's figures; a build that shows
#              nothing before the menu has its menu frame as its first picture), FIRST_ROUNDS
#              (ROUNDS) runs per build, interleaved; medians and every run
#   text       bench_text print and dynamic, 2,000 strings, beside LÖVE's love-text
#   particles  bench_particles 10,000 and 50,000, beside LÖVE's love-particles (MODE=ps);
#              DRAW_ALONE=1 adds a run of each build with the particles not updated (UPDATE=0;
#              a build whose RESULT line has no update= field updates them all the same);
#              FLOOR=1 adds a run of BUILD_DIR's particles_floor (the same particles drawn by
#              raw SDL2 and OpenGL 3.3) each round
#   level      bench_level: LEVEL_RUNS (3) full runs of level 1 with the change tracking on,
#              WHOLE_RUNS (1) with every frame drawn whole (VR50_D3D9_CHANGES=0), and the first
#              BUSY_SECONDS (60) of BUSY_LEVELS (default 10 17 27 34 50: the busiest level of
#              each venue); the slow frames (SLOW_FRAMES=1) are listed
# Raw RESULT lines go to stdout, each followed by "load=<1-minute load average>".
set -euo pipefail
rounds=${1:-5}
build=$(cd "${2:-build/release}" && pwd)
other=${3:+$(cd "$3" && pwd)}
cd "$(dirname "$0")/.."
repo=$PWD
peers=${PEERS:-$(cd .. && pwd)/shared/bench-peers}
[ -d "$peers" ] || peers=$(cd ../.. && pwd)/shared/bench-peers  # from a worktree in wt/
cores=${CORES:-0,1}
parts=${PARTS:-startup firststart text particles level}
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2
work=$(mktemp -d)
hogs=()
trap 'for h in "${hogs[@]}"; do kill "$h" 2>/dev/null; done; rm -rf "$work"' EXIT
cp -r "$peers/love-startup" "$peers/love-text" "$peers/love-particles" "$peers/lib" "$work/"
# Ours: it reads the menu's pictures from the build's asset tree, so it follows the art.
cp -r "$repo/bench/peers/love-startup-menu" "$work/"
export MENU_ASSETS="$build/game/assets/menu"

load() { cut -d' ' -f1 /proc/loadavg; }
pinned() { taskset -c "$cores" "$@"; }
builds=("$build" ${other:+"$other"})
label() { echo "$(basename "$(dirname "$1")")_$(basename "$1")"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One RESULT line of a frame bench, with the program's label and the load average.
frame_run() {  # frame_run LABEL COMMAND...
  local who=$1 line
  shift
  line=$(cd "$work" && pinned "$@" 2>/dev/null | grep '^RESULT' | tail -1) || true
  echo "${line:-RESULT_ERROR} label=$who load=$(load)"
}

if [[ " $parts " == *" startup "* ]]; then
  echo "== start-up (load $(load))"
  for b in "${builds[@]}"; do : > "$work/$(label "$b").txt"; : > "$work/$(label "$b").menu"; done
  : > "$work/love.txt"
  : > "$work/love-menu.txt"
  # A warm-up of each, which also makes the kept profile of each build.
  (cd "$work" && pinned love love-startup > /dev/null 2>&1) || true
  (cd "$work" && pinned love love-startup-menu > /dev/null 2>&1) || true
  for b in "${builds[@]}"; do
    (cd "$work" && XDG_DATA_HOME="$work/xdg-$(label "$b")" pinned "$b/game/game_startup" \
      > /dev/null 2>&1) || true
  done
  for ((i = 0; i < ${STARTUP_ROUNDS:-$rounds}; i++)); do
    (cd "$work" && /usr/bin/time -f "%e %U %S" -o "$work/t" taskset -c "$cores" \
      love love-startup > /dev/null 2>&1) || true
    awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/t" >> "$work/love.txt"
    (cd "$work" && /usr/bin/time -f "%e %U %S" -o "$work/t" taskset -c "$cores" \
      love love-startup-menu > /dev/null 2>&1) || true
    awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/t" >> "$work/love-menu.txt"
    for b in "${builds[@]}"; do
      (cd "$work" && XDG_DATA_HOME="$work/xdg-$(label "$b")" /usr/bin/time -f "%e %U %S" \
        -o "$work/t" taskset -c "$cores" "$b/game/game_startup" > "$work/out" 2>&1) || true
      awk '{ printf "%.0f %.0f\n", $1 * 1000, ($2 + $3) * 1000 }' "$work/t" \
        >> "$work/$(label "$b").txt"
      sed -n 's/.*first main-menu frame after \([0-9.]*\) ms.*/\1/p' "$work/out" \
        >> "$work/$(label "$b").menu"
      grep 'first main-menu frame' "$work/out" | sed "s/^/  $(label "$b"): /"
    done
  done
  echo "RESULT name=love_startup wall_ms=$(cut -d' ' -f1 "$work/love.txt" | median)" \
    "cpu_ms=$(cut -d' ' -f2 "$work/love.txt" | median) runs=${STARTUP_ROUNDS:-$rounds}" \
    "walls=$(cut -d' ' -f1 "$work/love.txt" | paste -sd,) load=$(load)"
  echo "RESULT name=love_startup_menu wall_ms=$(cut -d' ' -f1 "$work/love-menu.txt" | median)" \
    "cpu_ms=$(cut -d' ' -f2 "$work/love-menu.txt" | median) runs=${STARTUP_ROUNDS:-$rounds}" \
    "walls=$(cut -d' ' -f1 "$work/love-menu.txt" | paste -sd,) load=$(load)"
  for b in "${builds[@]}"; do
    l=$(label "$b")
    echo "RESULT name=game_startup label=$l menu_ms=$(median < "$work/$l.menu")" \
      "wall_ms=$(cut -d' ' -f1 "$work/$l.txt" | median)" \
      "cpu_ms=$(cut -d' ' -f2 "$work/$l.txt" | median) runs=${STARTUP_ROUNDS:-$rounds}" \
      "menus=$(paste -sd, "$work/$l.menu") load=$(load)"
  done
fi

if [[ " $parts " == *" firststart "* ]]; then
  echo "== first start, ${BUSY_HOGS:-4} busy loops on cores $cores (load $(load))"
  for ((h = 0; h < ${BUSY_HOGS:-4}; h++)); do
    taskset -c "$cores" sh -c 'while :; do :; done' &
    hogs+=($!)
  done
  for b in "${builds[@]}"; do : > "$work/$(label "$b").first"; done
  for ((i = 0; i < ${FIRST_ROUNDS:-$rounds}; i++)); do
    for b in "${builds[@]}"; do
      rm -rf "$work/xdg-first"
      (cd "$work" && XDG_DATA_HOME="$work/xdg-first" pinned "$b/game/game_startup" \
        > "$work/out" 2>&1) || true
      menu=$(sed -n 's/.*first main-menu frame after \([0-9.]*\) ms.*/\1/p' "$work/out")
      picture=$(sed -n 's/.*first picture after \([0-9.]*\) ms.*/\1/p' "$work/out")
      echo "${picture:-$menu} ${menu:-0}" >> "$work/$(label "$b").first"
      # A start that took seconds: where they went.
      if awk -v v="${menu:-99999}" 'BEGIN { exit !(v > 2000) }'; then
        echo "  $(label "$b"): a first start of ${menu:-?} ms:"
        grep -h 'start-up:' "$work"/xdg-first/*/*/logfile.txt 2>/dev/null | sed 's/^[^:]*:[^:]*:[^:]*: /    /'
      fi
    done
  done
  for h in "${hogs[@]}"; do kill "$h" 2>/dev/null; done
  hogs=()
  for b in "${builds[@]}"; do
    l=$(label "$b")
    echo "RESULT name=game_first_start label=$l busy_loops=${BUSY_HOGS:-4}" \
      "picture_ms=$(cut -d' ' -f1 "$work/$l.first" | median)" \
      "menu_ms=$(cut -d' ' -f2 "$work/$l.first" | median) runs=${FIRST_ROUNDS:-$rounds}" \
      "pictures=$(cut -d' ' -f1 "$work/$l.first" | paste -sd,)" \
      "menus=$(cut -d' ' -f2 "$work/$l.first" | paste -sd,) load=$(load)"
  done
fi

if [[ " $parts " == *" text "* ]]; then
  echo "== text (load $(load))"
  for ((i = 0; i < rounds; i++)); do
    for mode in print dynamic; do
      frame_run love env MODE=$mode STRINGS=2000 love love-text
      for b in "${builds[@]}"; do
        frame_run "$(label "$b")" env MODE=$mode STRINGS=2000 RASTER_FRAMES=0 "$b/bench/bench_text"
      done
    done
  done
fi

if [[ " $parts " == *" particles "* ]]; then
  echo "== particles (load $(load))"
  for ((i = 0; i < rounds; i++)); do
    for n in 10000 50000; do
      frame_run love env MODE=ps PARTICLES=$n love love-particles
      if [ "${FLOOR:-0}" = 1 ]; then
        frame_run floor env PARTICLES=$n "$build/bench/particles_floor"
      fi
      for b in "${builds[@]}"; do
        frame_run "$(label "$b")" env PARTICLES=$n "$b/bench/bench_particles"
        if [ "${DRAW_ALONE:-0}" = 1 ]; then
          frame_run "$(label "$b")_draw_alone" env PARTICLES=$n UPDATE=0 "$b/bench/bench_particles"
        fi
      done
    done
  done
fi

if [[ " $parts " == *" level "* ]]; then
  echo "== levels (load $(load))"
  level_run() {  # level_run BUILD ENV...
    local b=$1
    shift
    echo "-- $(label "$b") $* (load $(load))"
    (cd "$work" && env "$@" SLOW_FRAMES=1 taskset -c "$cores" "$b/game/bench_level" 2>&1 |
      grep -E '^(RESULT|slow frame)') || true
    echo "   load=$(load)"
  }
  for ((i = 0; i < ${LEVEL_RUNS:-3}; i++)); do
    for b in "${builds[@]}"; do level_run "$b" LEVEL=1; done
  done
  for ((i = 0; i < ${WHOLE_RUNS:-1}; i++)); do
    for b in "${builds[@]}"; do level_run "$b" LEVEL=1 VR50_D3D9_CHANGES=0; done
  done
  for level in ${BUSY_LEVELS-10 17 27 34 50}; do
    for b in "${builds[@]}"; do level_run "$b" LEVEL=$level LEVEL_SECONDS=${BUSY_SECONDS:-60}; done
  done
fi
echo "== done (load $(load))"
