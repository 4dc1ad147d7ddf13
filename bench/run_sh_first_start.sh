#!/usr/bin/env bash
# What a newcomer waits for after a clean clone's first ./run.sh: the build of the engine, the
# game and its content, then the game's start to its drawn main menu. Each run clones the
# repository's HEAD into a fresh folder (no build tree), starts ./run.sh there in an X server of
# its own (xvfb-run, software GL, sound on SDL's dummy driver) with an empty user folder, and
# times from the command's launch to the game's log line "start-up: profile file" (written at the
# update after the menu's first frame); the game is then ended and the clone removed.
# Usage: taskset -c 0,1 bench/run_sh_first_start.sh [RUNS]   (RUNS defaults to 1; the packages
#   must be installed already: tools/install-deps.sh is then a check)
set -euo pipefail
runs=${1:-1}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/measure.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
clone=$1 xdg=$2
export XDG_DATA_HOME="$xdg" SDL_AUDIODRIVER=dummy
now_ms() { echo $(($(date +%s%N) / 1000000)); }
t0=$(now_ms)
"$clone/run.sh" > "$clone.out" 2>&1 &
pid=$!
until grep -qs "start-up: profile file" "$xdg"/*/*/logfile.txt; do
  kill -0 "$pid" 2> /dev/null || { echo "the game ended before its menu" >&2; tail -20 "$clone.out" >&2; exit 1; }
  sleep 0.05
done
echo $(($(now_ms) - t0))
kill "$pid"
wait "$pid" 2> /dev/null || true
INNER
chmod +x "$work/measure.sh"
load_before=$(cut -d' ' -f1 /proc/loadavg)
: > "$work/times.txt"
for ((i = 0; i < runs; i++)); do
  git clone -q "$repo" "$work/clone"
  xvfb-run -a -s "-screen 0 1280x1024x24" "$work/measure.sh" "$work/clone" "$work/xdg" >> "$work/times.txt"
  steps=$(grep -o '^\[[0-9]*/[0-9]*\]' "$work/clone.out" | tail -n 1)
  echo "  run $((i + 1)): drawn menu after $(tail -n 1 "$work/times.txt") ms, $steps build steps"
  rm -rf "$work/clone" "$work/clone.out" "$work/xdg"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "RESULT name=run_sh_first_start menu_ms=$(median < "$work/times.txt") runs=$runs" \
  "menus=$(paste -sd, "$work/times.txt") load=$load_before-$(cut -d' ' -f1 /proc/loadavg)" \
  "cores=$(nproc)"
