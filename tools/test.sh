#!/usr/bin/env bash
# Builds the game with its tests and benchmarks and runs every test.
# Usage: bash tools/test.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --dev

build=${1:-build}
t0=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=ON -DKESTRUNE_BENCH=ON
cmake --build "$build"
t1=$(date +%s)
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
t2=$(date +%s)
echo "tools/test.sh: build $((t1 - t0)) s, tests $((t2 - t1)) s"
