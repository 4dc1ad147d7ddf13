#!/usr/bin/env bash
# bench/level_first_runs.sh with PERF=1 goes on past a level that has no slow frame: it runs a
# stand-in bench_level (one level slow, the others not) and a stand-in perf, and expects every
# level's RESULT line.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/game" "$work/bin"
cat >"$work/build/game/bench_level" <<'STUB'
#!/usr/bin/env bash
[ "$LEVEL" = 2 ] && echo "slow frame 7: 20.1 ms (monotonic 1.000-1.020)"
echo "RESULT level $LEVEL"
STUB
cat >"$work/bin/perf" <<'STUB'
#!/usr/bin/env bash
# record: run the program after the options; script: no samples.
if [ "$1" = record ]; then
  while [ $# -gt 0 ] && [ "$1" != -o ]; do shift; done
  shift 2
  exec "$@"
fi
STUB
chmod +x "$work/build/game/bench_level" "$work/bin/perf"
out=$(cd "$work" && PATH="$work/bin:$PATH" PERF=1 CORES=0 \
  bash "$root/bench/level_first_runs.sh" "$(realpath --relative-to="$root" "$work/build")" 1 2 3 2>&1) || {
  echo "the script failed:"; echo "$out"; exit 1; }
for level in 1 2 3; do
  grep -q "^RESULT level $level$" <<<"$out" || { echo "no result for level $level:"; echo "$out"; exit 1; }
done
grep -q "^slow frame 7" <<<"$out" || { echo "level 2's slow frame is missing:"; echo "$out"; exit 1; }
echo "every level reported"
