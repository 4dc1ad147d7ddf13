#!/usr/bin/env bash
# tools/busy-routes.sh BUILD_DIR [ROUNDS] [PROGRAMS_AT_ONCE] [BUSY_LOOPS]
# The real-game test programs run as a loaded machine runs them: PROGRAMS_AT_ONCE of them at once
# (twice the cores this shell may use, by default) beside BUSY_LOOPS busy loops (as many as the
# cores), ROUNDS times (3). Each round runs every program whole (the game's programs: test_game_*
# that run the real game), and prints green or red per program and per round; the script ends 0
# only when every round was green. A red program's log is kept under BUILD_DIR/busy-routes/.
# Pin it to run it on a part of a shared machine: `taskset -c 0-1 tools/busy-routes.sh build/release`
# (the busy loops and the programs then share those two cores). VR50_BUSY_ROUTES_PROGRAMS names
# the programs instead ("test_game_screen test_game_menu"), VR50_BUSY_ROUTES_FILTER gives them a
# gtest filter, VR50_BUSY_ROUTES_TIMEOUT bounds each program's run (1800 s). A program that is
# not built counts red.
set -uo pipefail
build=${1:?build folder}
rounds=${2:-3}
cores=$(nproc)
at_once=${3:-$((2 * cores))}
loops=${4:-$cores}
timeout=${VR50_BUSY_ROUTES_TIMEOUT:-1800}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
logs="$build/busy-routes"
mkdir -p "$logs"

if [ -n "${VR50_BUSY_ROUTES_PROGRAMS:-}" ]; then
  read -r -a programs <<<"$VR50_BUSY_ROUTES_PROGRAMS"
else
  # The programs whose tests run the real game: their sources name the game-run fixture.
  programs=()
  root="$(cd "$(dirname "$0")/.." && pwd)"
  for dir in "$root"/tests/game/*/; do
    area=$(basename "$dir")
    if grep -lqE '\b(GameRun|ReplayRun|EditorGameRun|RunGame)\b' "$dir"*.cpp 2>/dev/null; then
      programs+=("test_game_$area")
    fi
  done
fi

if [ ${#programs[@]} -eq 0 ]; then
  echo "busy-routes: no real-game test program found" >&2
  exit 1
fi

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  busy=()
}
trap stop_busy EXIT
for ((i = 0; i < loops; i++)); do
  (while :; do :; done) &
  busy+=($!)
done

run_one() {
  local program=$1 round=$2 logs=$3 timeout=$4 exe log status
  exe="$BUSY_BUILD/tests/$program"
  log="$logs/round$round.$program.log"
  # A program that is not there ran no test: red, never green.
  if [ ! -x "$exe" ]; then
    echo "RED     round $round $program (missing: not built in $BUSY_BUILD/tests)"
    return 1
  fi
  GTEST_FILTER=${VR50_BUSY_ROUTES_FILTER:-*} timeout "$timeout" "$exe" --gtest_brief=1 >"$log" 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    echo "green   round $round $program ($(grep -o '[0-9]* tests\? from' "$log" | head -1 | cut -d' ' -f1) tests)"
    rm -f "$log"
  else
    echo "RED     round $round $program (exit $status; log $log)"
    grep -E '^\[  FAILED  \]|stalled|Failure$' "$log" | head -8 | sed 's/^/        /'
  fi
}
export -f run_one
export BUSY_BUILD=$build VR50_BUSY_ROUTES_FILTER=${VR50_BUSY_ROUTES_FILTER:-}

echo "busy-routes: ${#programs[@]} programs, $at_once at once, beside $loops busy loops, $rounds rounds on $cores cores"
red=0
for ((round = 1; round <= rounds; round++)); do
  start=$(date +%s)
  out=$(printf '%s\n' "${programs[@]}" |
    xargs -P "$at_once" -I{} bash -c 'run_one "$1" "$2" "$3" "$4"' _ {} "$round" "$logs" "$timeout")
  echo "$out"
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  if grep -q '^RED' <<<"$out"; then
    echo "round $round: RED ($(($(date +%s) - start)) s, load $load)"
    red=$((red + 1))
  else
    echo "round $round: green ($(($(date +%s) - start)) s, load $load)"
  fi
done
echo "busy-routes: $((rounds - red)) of $rounds rounds green"
[ $red -eq 0 ]
