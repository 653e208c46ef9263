#!/usr/bin/env bash
# Builds the game with its tests and benchmarks and runs every test: each test program whole
# in one process, its tests in a shuffled order (the seed is printed; give it as the second
# argument to replay that order), then the test that installs the build and starts it and
# the automatic player's short set of campaigns (tools/autoplay.sh plays more).
# `ctest --test-dir <build folder>` runs the same tests a suite at a time.
# Usage: bash tools/test.sh [build folder] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --dev

build=${1:-build}
shuffle=--shuffle
[ -z "${2:-}" ] || shuffle="--shuffle=$2"
t0=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=ON -DKESTRUNE_BENCH=ON
cmake --build "$build"
t1=$(date +%s)
status=0
bash tools/run-test-programs.sh "$shuffle" "$build" || status=1
# (the two side by side: the automatic player is one process)
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -R '^(InstallAndRun|Autoplay)$' || status=1
t2=$(date +%s)
echo "tools/test.sh: build $((t1 - t0)) s, tests $((t2 - t1)) s"
exit $status
