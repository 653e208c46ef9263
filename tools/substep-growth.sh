#!/usr/bin/env bash
# The battle sub-step's growth from 200 to 800 ships in figures a busy machine does not move:
# instructions and simulated cache misses per sub-step, under callgrind, for
# bench_SceneSubStep's BM_SceneSubStep/200/1 and /800/1 (the battle AI on).
#
# Only the sub-steps of the benchmark's last run are counted: callgrind collects inside
# TScene::SubStep alone and starts a new part after each battle is built, so the last part
# holds the timed loop of the run the benchmark reports (its iterations are the sub-steps),
# without the twenty settling steps each battle is built with.
#
# The cache is simulated with a 32 KiB first level and a last level of each size given
# (bytes; 1 MiB, 4 MiB and 8 MiB by default): a last level that holds the smaller battle's
# working set and not the larger one's shows as a growth of its misses far above 4x, which
# the timed figure then shows too on a machine whose cache is shared with other work.
#
# Usage: bash tools/substep-growth.sh [build folder] [last-level size in bytes...]
# It takes a few minutes a size (two valgrind runs at a time, under taskset -c 2-7 nice).
set -uo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd) || exit 2
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1048576 4194304 8388608)
program=$build/bench/bench_SceneSubStep
[ -x "$program" ] || { echo "substep-growth: no $program (build the target bench_SceneSubStep)" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "substep-growth: valgrind is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/data" "$work/cache"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

# run SHIPS SIZE: one callgrind run; its last part in $work/SIZE-SHIPS.out, its output in .log
run() {
  local ships=$1 size=$2
  (cd "$work" && taskset -c 2-7 nice valgrind --tool=callgrind --cache-sim=yes --D1=32768,8,64 --LL="$size",16,64 \
    --toggle-collect='TScene::SubStep(float, float)' \
    --dump-after='(anonymous namespace)::Battle::Battle(int, bool, char const*, bool)' \
    --callgrind-out-file="$work/$size-$ships.out" \
    "$program" --benchmark_filter="^BM_SceneSubStep/$ships/1\$" --benchmark_min_time=3) >"$work/$size-$ships.log" 2>&1
}

# figures SHIPS SIZE: "Ir D1mr LLmr LLmw" per sub-step of the last run
figures() {
  local ships=$1 size=$2 steps
  steps=$(awk '/^BM_SceneSubStep\// { print $6 }' "$work/$size-$ships.log" | tail -n 1)
  if [ -z "$steps" ] || [ ! -f "$work/$size-$ships.out" ]; then
    tail -n 5 "$work/$size-$ships.log" >&2
    echo "- - - -"
    return 1
  fi
  awk -v n="$steps" '/^totals:/ { printf "%.0f %.0f %.0f %.0f\n", $2 / n, $6 / n, $9 / n, $10 / n }' "$work/$size-$ships.out"
}

status=0
printf '%-14s %-6s %12s %10s %10s %10s\n' "last level" "ships" "Ir" "D1 rd miss" "LL rd miss" "LL wr miss"
for size in "${sizes[@]}"; do
  run 200 "$size" &
  run 800 "$size" &
  wait
  a=$(figures 200 "$size") || status=2
  b=$(figures 800 "$size") || status=2
  label="$((size / 1024)) KiB"
  printf '%-14s %-6s %12s %10s %10s %10s\n' "$label" 200 $a
  printf '%-14s %-6s %12s %10s %10s %10s\n' "" 800 $b
  awk -v a="$a" -v b="$b" 'BEGIN {
    split(a, x, " "); split(b, y, " "); printf "%-14s %-6s", "", "growth"
    for (i = 1; i <= 4; ++i) printf " %*s", (i == 1 ? 12 : 10), (x[i] > 0 ? sprintf("%.2fx", y[i] / x[i]) : "-")
    printf "\n" }'
done
[ $status -ne 0 ] && echo "substep-growth: a run failed (the end of its output is above)" >&2
exit $status
