#!/usr/bin/env bash
# What a player waits for after ./run.sh on an up-to-date tree: the command's own checks, then the
# game's start to its first picture (the menu's backdrop, shown once the window has a device) and
# to its main menu. The game runs in an X server of its own (xvfb-run, software GL, sound on SDL's
# dummy driver) with a user folder kept from run to run (later starts: a warm-up start makes the
# profile and builds the tree if it is not up to date). Times are from the command's launch to the
# game's log lines "start-up: first picture" and "start-up: profile file" (written at the update
# after the menu's first frame), read every 5 ms; the game is then ended.
# Usage: bench/run_sh_startup.sh [RUNS]   (RUNS defaults to 7; pin it with taskset -c to measure
#   on fewer cores: the game and its X server inherit the cores)
set -euo pipefail
runs=${1:-7}
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/measure.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
work=$1 runs=$2
export XDG_DATA_HOME="$work/xdg" SDL_AUDIODRIVER=dummy
now_ms() { echo $(($(date +%s%N) / 1000000)); }
one() {  # one -> "picture_ms menu_ms"
  rm -f "$work"/xdg/*/*/logfile.txt
  local t0 picture="" menu="" log
  t0=$(now_ms)
  ./run.sh > "$work/out.txt" 2>&1 &
  local pid=$!
  while [ -z "$menu" ]; do
    kill -0 "$pid" 2> /dev/null || { echo "the game ended before its menu" >&2; return 1; }
    log=$(cat "$work"/xdg/*/*/logfile.txt 2> /dev/null || true)
    [ -z "$picture" ] && [[ "$log" == *"start-up: first picture"* ]] && picture=$(($(now_ms) - t0))
    [[ "$log" == *"start-up: profile file"* ]] && menu=$(($(now_ms) - t0))
    sleep 0.005
  done
  kill "$pid"
  wait "$pid" 2> /dev/null || true
  echo "${picture:-$menu} $menu"
}
one > /dev/null  # the warm-up: the profile, and a build if the tree changed
: > "$work/times.txt"
for ((i = 0; i < runs; i++)); do one >> "$work/times.txt"; done
cat "$work/times.txt"
EOF
chmod +x "$work/measure.sh"
load_before=$(cut -d' ' -f1 /proc/loadavg)
xvfb-run -a -s "-screen 0 1280x1024x24" "$work/measure.sh" "$work" "$runs" > "$work/result.txt"
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
echo "RESULT name=run_sh_later_start picture_ms=$(cut -d' ' -f1 "$work/result.txt" | median)" \
  "menu_ms=$(cut -d' ' -f2 "$work/result.txt" | median) runs=$runs" \
  "pictures=$(cut -d' ' -f1 "$work/result.txt" | paste -sd,)" \
  "menus=$(cut -d' ' -f2 "$work/result.txt" | paste -sd,)" \
  "load=$load_before-$(cut -d' ' -f1 /proc/loadavg) cores=$(nproc)"
