#!/usr/bin/env bash
# Runs every benchmark program of a build once, briefly: each benchmark of each program with a
# tiny minimum time (benchmarks with a fixed iteration count keep it), headless (SDL's
# offscreen window, no sound device), in a fresh working folder and with a player's home of
# its own. A program that crashes, exits non-zero or reports a benchmark error fails the run.
# Usage: bash tools/bench-smoke.sh <build folder> [minimum seconds per benchmark]
set -euo pipefail
build=$(cd "$1" && pwd)
min_time=${2:-0.001}
status=0
count=0
shopt -s nullglob
for bench in "$build"/bench/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  name=$(basename "$bench")
  work=$(mktemp -d)
  mkdir -p "$work/config" "$work/data" "$work/cache"
  echo "== $name"
  start=$(date +%s)
  rc=0
  (cd "$work" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    timeout 900 "$bench" --benchmark_min_time="$min_time" >"$work/log" 2>&1) || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$work/log"
    if [ "$rc" -gt 128 ]; then
      echo "$name: killed by signal $((rc - 128))"
    else
      echo "$name: exit status $rc"
    fi
    status=1
  elif grep -q "ERROR OCCURRED" "$work/log"; then
    grep "ERROR OCCURRED" "$work/log"
    echo "$name: a benchmark reported an error"
    status=1
  else
    echo "   ok in $(($(date +%s) - start)) s"
  fi
  rm -rf "$work"
  count=$((count + 1))
done
if [ "$count" -eq 0 ]; then
  echo "no benchmark programs in $build/bench"
  exit 1
fi
echo "$count benchmark programs run"
exit $status
