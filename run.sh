#!/usr/bin/env bash
# Sets up a fresh machine, builds the game with its content and starts it. Arguments go to the
# game. On an up-to-date tree it only checks: the packages were checked before (remembered by
# tools/install-deps.sh), the build tree is configured once (the build configures it again by
# itself when a CMake file changes), and the build runs only when a file of the tree changed
# since the last build that ran here.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
if [ ! -f build/release/build.ninja ]; then
  # In batches, with line tables only, as CI's optimised tree: the same game, built in a third of
  # the time a file at a time with full debug information takes.
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVR50_UNITY_LIBS=ON \
        -DVR50_LINE_TABLES_ONLY=ON
fi
stamp=build/release/.run.stamp
if [ ! -f "$stamp" ] || [ ! -x build/release/game/bloomrally ] ||
  [ -n "$(find . -path ./build -prune -o -path ./.git -prune -o -newer "$stamp" -print -quit)" ]; then
  # Stamped with the time the build started: a file saved during the build counts next time.
  touch "$stamp.next"
  cmake --build build/release -j "$(nproc)" --target bloomrally bloomrally_content
  mv "$stamp.next" "$stamp"
fi
exec build/release/game/bloomrally "$@"
