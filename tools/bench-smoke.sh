#!/usr/bin/env bash
# Runs every benchmark program of a build once, briefly: each benchmark of each program with a
# tiny minimum time (benchmarks with a fixed iteration count keep it), headless (SDL's
# offscreen window, no sound device), in a fresh working folder and with a player's home of
# its own, as many programs at a time as the machine has cores. A program that crashes, exits
# non-zero or reports a benchmark error fails the run.
# Usage: bash tools/bench-smoke.sh <build folder> [minimum seconds per benchmark]
set -euo pipefail
build=$(cd "$1" && pwd)
min_time=${2:-0.001}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
source "$(dirname "$0")/pool.sh"

# One program: its report goes to $results/<name>.log, its verdict to <name>.ok or .failed.
smoke() {
  local bench=$1 name=$2
  local out="$results/$name.log"
  local work
  work=$(mktemp -d)
  mkdir -p "$work/config" "$work/data" "$work/cache"
  echo "== $name" >"$out"
  local start rc=0
  start=$(date +%s)
  (cd "$work" && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" \
    timeout 900 "$bench" --benchmark_min_time="$min_time" >"$work/log" 2>&1) || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$work/log" >>"$out"
    if [ "$rc" -gt 128 ]; then
      echo "$name: killed by signal $((rc - 128))" >>"$out"
    else
      echo "$name: exit status $rc" >>"$out"
    fi
    touch "$results/$name.failed"
  elif grep -q "ERROR OCCURRED" "$work/log"; then
    { grep "ERROR OCCURRED" "$work/log"; echo "$name: a benchmark reported an error"; } >>"$out"
    touch "$results/$name.failed"
  else
    echo "   ok in $(($(date +%s) - start)) s" >>"$out"
    touch "$results/$name.ok"
  fi
  rm -rf "$work"
}

names=()
shopt -s nullglob
# The longest first (the tick's growth table, the road, the start-ups), so that the last to
# finish are short ones.
for bench in "$build"/bench/bench_SceneSubStep "$build"/bench/bench_Road "$build"/bench/bench_Startup \
             "$build"/bench/bench_*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  name=$(basename "$bench")
  case " ${names[*]-} " in *" $name "*) continue ;; esac
  names+=("$name")
  pool_run smoke "$bench" "$name"
done

if [ ${#names[@]} -eq 0 ]; then
  echo "no benchmark programs in $build/bench"
  exit 1
fi
status=0
pool_verdicts "${names[@]}" || status=1
echo "${#names[@]} benchmark programs run"
exit $status
