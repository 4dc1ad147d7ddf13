#!/usr/bin/env bash
# tools/run-test-programs.sh BUILD_DIR [JOBS] [PROGRAM[:SHARDS]...]
# Runs every test program of a build once, whole, several at a time. Under the sanitizers a
# process start costs about a second, so one process per program instead of one per test keeps
# the pass short; ctest (one process per test) stays the way to run a single test.
# PROGRAM:SHARDS splits a program's tests (those GTEST_FILTER leaves) over that many processes
# (gtest's own sharding), run beside the rest: a program of long game runs then still loads the
# game once per process, not once per test, and keeps the cores busy to the end.
set -uo pipefail
build=${1:?build folder}
jobs=${2:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
  local exe=${1%%:*} logs=$2 name status cpu TIMEFORMAT='%U %S' shards=1 shard=0
  name=$(basename "$exe")
  if [ "$1" != "$exe" ]; then  # program:shard/shards
    shard=${1#*:}
    shards=${shard#*/}
    shard=${shard%/*}
    name+=".$((shard + 1))of$shards"
  fi
  # `time` counts the program's CPU (user + system, its threads and children) as well.
  { time GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
      timeout 1200 "$exe" --gtest_brief=1 >"$logs/$name.log" 2>&1; } 2>"$logs/$name.cpu"
  status=$?
  cpu=$(awk '{ printf "%d", $1 + $2 }' "$logs/$name.cpu")
  if [ $status -eq 0 ]; then
    echo "passed  $name ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$logs/$name.log" | head -1), $cpu s CPU)"
  else
    echo "FAILED  $name ($cpu s CPU)"
    touch "$logs/$name.failed"
  fi
}
export -f run_one

shift $(($# < 2 ? $# : 2))
if [ $# -gt 0 ]; then
  # Each program's first shard before any second one: the programs are named largest first.
  index=0
  for program in "$@"; do
    shards=1
    [ "$program" != "${program%%:*}" ] && shards=${program#*:}
    for ((shard = 0; shard < shards; shard++)); do
      if [ "$shards" -gt 1 ]; then
        echo "$shard $index $build/tests/${program%%:*}:$shard/$shards"
      else
        echo "$shard $index $build/tests/$program"
      fi
    done
    index=$((index + 1))
  done | sort -k1,1n -k2,2n | cut -d' ' -f3-
else
  # Largest first: the largest programs (the game's) run longest, and starting them first keeps
  # the end of the pass from running on one core while the others idle.
  find "$build/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x -printf '%s %p\n' |
    sort -k1,1nr -k2 | cut -d' ' -f2-
fi |
  xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$logs"

status=0
for failed in "$logs"/*.failed; do
  [ -e "$failed" ] || continue
  name=$(basename "$failed" .failed)
  echo "==== $name ===="
  cat "$logs/$name.log"
  status=1
done
exit $status
