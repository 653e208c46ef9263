#!/usr/bin/env bash
# Builds the game (only what it needs) and starts it on the bundled demo data. Extra
# arguments go to the game (bash tools/play.sh --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

build=build
if [ ! -f "$build/CMakeCache.txt" ]; then
  # A player's build: no tests or benchmarks (their packages are not installed for it).
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF
fi
cmake --build "$build" --target kestrune
exec "$build/bin/kestrune" "$@"
