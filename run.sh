#!/usr/bin/env bash
# Sets up a fresh machine, builds the game with its content and starts it. Arguments go to the
# game. On an up-to-date tree it only checks: the packages were checked before (remembered by
# tools/install-deps.sh), the build tree is configured once (ninja configures it again by itself
# when a CMake file changes), and the build finds nothing to do.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
if [ ! -f build/release/build.ninja ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build/release -j "$(nproc)" --target bloomrally bloomrally_content
exec build/release/game/bloomrally "$@"
