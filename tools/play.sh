#!/usr/bin/env bash
# Builds the game and starts it on the bundled demo data. Extra arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target kestrune
exec "$build/bin/kestrune" "$@"
