#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)" --target vireo_sample bloomrally_content
exec build/release/samples/vireo_sample "$@"
