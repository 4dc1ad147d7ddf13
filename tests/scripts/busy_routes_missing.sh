#!/usr/bin/env bash
# tools/busy-routes.sh counts a program it cannot find as red: a round of one program that is not
# built ends non-zero and says so.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
mkdir -p "$build/tests"
out=$(VR50_BUSY_ROUTES_PROGRAMS="test_game_not_built" "$root/tools/busy-routes.sh" "$build" 1 1 0 2>&1)
status=$?
echo "$out"
if [ $status -eq 0 ]; then
  echo "busy-routes.sh ended 0 with a program it could not find" >&2
  exit 1
fi
grep -q '^RED .*test_game_not_built (missing' <<<"$out" || { echo "no RED line for the missing program" >&2; exit 1; }
grep -q 'round 1: RED' <<<"$out" || { echo "the round was not red" >&2; exit 1; }
echo "a missing program is red"
