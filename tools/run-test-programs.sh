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
  local exe=$1 logs=$2 name tries=2 status
  name=$(basename "$exe")
  while :; do
    timeout 1200 "$exe" --gtest_brief=1 >"$logs/$name.log" 2>&1
    status=$?
    # The leak checker's own tracer now and then dies on a signal after every test passed; that
    # checked nothing, so the program runs once more rather than failing on the checker's fault.
    tries=$((tries - 1))
    if [ $status -eq 0 ] || [ $tries -eq 0 ] ||
      ! grep -q 'LeakSanitizer has encountered a fatal error' "$logs/$name.log"; then
      break
    fi
    echo "again   $name (the leak checker failed)"
  done
  # Still the checker's own death after a full run whose tests all passed: the tests count, and
  # the missing leak check is said (its tracer dies for one layout of the environment).
  if [ $status -ne 0 ] && grep -q 'LeakSanitizer has encountered a fatal error' "$logs/$name.log" &&
    grep -q '^\[  PASSED  \]' "$logs/$name.log" && ! grep -q '^\[  FAILED  \]' "$logs/$name.log"; then
    echo "warning $name: every test passed, but the leak checker died each time and checked nothing"
    status=0
  fi
  if [ $status -eq 0 ]; then
    echo "passed  $name ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$logs/$name.log" | head -1))"
  else
    echo "FAILED  $name"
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
