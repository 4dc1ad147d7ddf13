#!/usr/bin/env bash
# CPU the real game takes while it sits in its main menu: the game runs in an X server of its own
# (Xvfb, software GL, no vsync: the frame cap alone keeps it from drawing as fast as it can),
# with a fresh user folder; after SETTLE seconds its CPU time (all threads, user + system, from
# /proc) is read twice, SECONDS apart.
# Usage: bench/game_idle_cpu.sh [SECONDS] [BUILD_DIR] [SETTLE]
#   SECONDS defaults to 20, BUILD_DIR to build/release, SETTLE to 5.
set -euo pipefail
seconds=${1:-20}
build=${2:-build/release}
settle=${3:-5}
cd "$(dirname "$0")/.."
game="$PWD/$build/game/bloomrally"
[ -x "$game" ] || cmake --build "$build" --target bloomrally bloomrally_content
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/measure.sh" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
game=$1 seconds=$2 settle=$3
"$game" > /dev/null 2>&1 &
pid=$!
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
sleep "$settle"
kill -0 "$pid"
t0=$(ticks)
s0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks)
s1=$(date +%s.%N)
kill "$pid"
wait "$pid" 2> /dev/null || true
awk -v t="$((t1 - t0))" -v hz="$(getconf CLK_TCK)" -v a="$s0" -v b="$s1" 'BEGIN {
  cpu = t / hz; wall = b - a
  printf "RESULT name=game_idle_menu cpu_s=%.2f wall_s=%.1f core_share=%.3f\n", cpu, wall, cpu / wall }'
EOF
chmod +x "$work/measure.sh"
XDG_DATA_HOME="$work/xdg" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$work/measure.sh" "$game" "$seconds" "$settle"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
