#!/usr/bin/env bash
# bench/bunnymark_side_by_side.sh [BUILD_DIR] [ROUNDS]
# The bunnymark figures of LÖVE 11.4 and of bench_bunnymark in one run, interleaved: every round
# runs each figure once for LÖVE and once for the engine, so a change in the machine's load
# reaches both sides alike. Prints the peers' harness line per figure and side (min / median / max
# over the rounds) and the ratios of the medians. The LÖVE side runs from a copy of the peers'
# folder (it may be read-only), with the peers' own harness and max_count.sh.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=${1:-$HERE/../build/release}
ROUNDS=${2:-3}
VB=$(cd "$BUILD" && pwd)/bench/bench_bunnymark
PEERS=${PEERS:-$HERE/../../shared/bench-peers}
[ -x "$VB" ] || { echo "no $VB: build the bench_bunnymark target first" >&2; exit 1; }
WORK=$(mktemp -d /tmp/bunnymark_sbs.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
cp -r "$PEERS" "$WORK/peers"
cd "$WORK/peers/love-bunnymark" || exit 1
export REPS=1 RAW_LOG="$WORK/raw.log" STDERR_LOG="$WORK/stderr.log"
. ../lib/harness.sh
export BUNNY_PNG=$PWD/bunny.png

# label | field | LÖVE command | engine command
FIGURES=(
  "draw n=1000|ms_per_frame|env MODE=draw BUNNIES=1000 love .|env MODE=draw BUNNIES=1000 $VB"
  "draw n=10000|ms_per_frame|env MODE=draw BUNNIES=10000 love .|env MODE=draw BUNNIES=10000 $VB"
  "multi (8 tex interleaved) n=10000|ms_per_frame|env MODE=multi BUNNIES=10000 love .|env MODE=multi BUNNIES=10000 $VB"
  "max n within 16.7 ms (draw)|max_bunnies|./max_count.sh draw 16.7|env MODE=draw MAX_COUNT_MS=16.7 $VB"
)
[ -n "${FIGURE_FILTER:-}" ] && mapfile -t FIGURES < <(printf '%s\n' "${FIGURES[@]}" | grep -- "$FIGURE_FILTER")

declare -A VALUES
envinfo
for ((round = 1; round <= ROUNDS; round++)); do
  for f in "${FIGURES[@]}"; do
    IFS='|' read -r label field love vireo <<<"$f"
    for side in love vireo; do
      cmd=$love; [ $side = vireo ] && cmd=$vireo
      # shellcheck disable=SC2086
      line=$(RUN_TIMEOUT=600 figure "$side $label" "$field" x -- $cmd)
      v=$(printf '%s\n' "$line" | sed -n 's/.*median=\([^ ]*\).*/\1/p')
      VALUES["$side|$label"]+="${v:-NA} "
    done
  done
  echo "# round $round done; $(cut -d' ' -f1-3 /proc/loadavg)"
done

median() { tr ' ' '\n' | grep -v '^$' | grep -v NA | sort -g | awk '{v[NR]=$1} END {
  if (NR == 0) { print "NA"; exit } m = (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2
  printf "%s min=%s max=%s\n", m, v[1], v[NR] }'; }
printf '%-36s %-12s %-30s %-30s %s\n' figure field "LÖVE median" "engine median" "engine/LÖVE"
for f in "${FIGURES[@]}"; do
  IFS='|' read -r label field _ _ <<<"$f"
  l=$(printf '%s' "${VALUES["love|$label"]}" | median)
  v=$(printf '%s' "${VALUES["vireo|$label"]}" | median)
  ratio=$(awk -v a="${v%% *}" -v b="${l%% *}" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "NA" }')
  printf '%-36s %-12s %-30s %-30s %s\n' "$label" "$field" "$l" "$v" "$ratio"
  echo "#   runs: love [${VALUES["love|$label"]% }] engine [${VALUES["vireo|$label"]% }]"
done
envinfo | sed -n '/load average/p'
echo "# raw RESULT lines, in run order:"
sed 's/^/#   /' "$RAW_LOG"
