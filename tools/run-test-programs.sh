#!/usr/bin/env bash
# tools/run-test-programs.sh BUILD_DIR [JOBS] [PROGRAM...]
# Runs every test program of a build once, whole, several at a time. Under the sanitizers a
# process start costs about a second, so one process per program instead of one per test keeps
# the pass short; ctest (one process per test) stays the way to run a single test.
set -uo pipefail
build=${1:?build folder}
jobs=${2:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_one() {
  local exe=$1 logs=$2 name status cpu TIMEFORMAT='%U %S'
  name=$(basename "$exe")
  # `time` counts the program's CPU (user + system, its threads and children) as well.
  { time timeout 1200 "$exe" --gtest_brief=1 >"$logs/$name.log" 2>&1; } 2>"$logs/$name.cpu"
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
  printf "$build/tests/%s\n" "$@"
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
