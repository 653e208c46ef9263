#!/usr/bin/env bash
# Builds the game and runs every test. Usage: bash tools/test.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

build=${1:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
