#!/usr/bin/env bash
# The automatic player over many seeds: each seed plays the demo from the start screen in a
# process of its own (as many at a time as the machine has cores), choosing from what the
# screens offer by its seeded numbers, and checks what must always hold after every step.
# Prints one table (turns played, battles by temperament and how they ended, missions
# reached, won and lost, saves written and checked, failures by invariant) and, for every
# failed seed, its failures and the steps that led to the first; exits 1 when any failed.
# A failed seed plays the same again: --from <seed> --seeds 1 (add --verbose to watch it).
# Usage: bash tools/autoplay.sh [--seeds N] [--from S] [--turns T] [--jobs J] [--verbose] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=20 from=1 turns=40 jobs=$(nproc) build=build verbose=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --turns) turns=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --verbose) verbose=(--verbose); shift ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "autoplay: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
for n in "$seeds" "$from" "$turns" "$jobs"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "autoplay: \"$n\" is not a number" >&2; exit 2; }
done
if [ ! -x "$build/tests/autoplay" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=ON
  cmake --build "$build" --target autoplay
fi
# (A build folder given by its full path keeps its cache there too, not under this folder.)
case "$build" in /*) home=$build ;; *) home=$PWD/$build ;; esac
export XDG_CACHE_HOME="$home/test-home/cache"
mkdir -p "$XDG_CACHE_HOME"
t0=$(date +%s)
status=0
(cd "$build/bin" && ../tests/autoplay --from "$from" --seeds "$seeds" --turns "$turns" --jobs "$jobs" "${verbose[@]}") || status=$?
echo "autoplay: $seeds seeds x $turns turns in $(( $(date +%s) - t0 )) s on $jobs cores"
exit $status
