#!/usr/bin/env bash
# Sets up a fresh machine, builds the game with its content and starts it. Arguments go to the
# game.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target bloomrally bloomrally_content
exec build/release/game/bloomrally "$@"
