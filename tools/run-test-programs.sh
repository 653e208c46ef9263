#!/usr/bin/env bash
# Runs every test program of a build folder whole, one process per program, as many at a time
# as the machine has cores, in the environment ctest gives them (headless SDL, the build's own
# player home, the program folder as working folder). ctest starts a process per test suite;
# a whole program in one process also shows a test that depends on what ran before it, and
# under the sanitizers a process start costs more than most suites.
#
# With --shuffle every program runs its tests in an order of its own seed (the same seed for
# every program): a seed of its own given as --shuffle=N, else one drawn for the run. The seed
# is printed first, and a failing program prints the command that replays its order.
# Usage: bash tools/run-test-programs.sh [--shuffle[=SEED]] <build folder> [gtest filter]
set -euo pipefail
shuffle=()
seed=""
case "${1:-}" in
  --shuffle) seed=$(( ($(date +%s%N) / 1000 + $$) % 99999 + 1 )); shift ;;
  --shuffle=*) seed=${1#--shuffle=}; shift ;;
esac
if [ -n "$seed" ]; then
  [[ "$seed" =~ ^[0-9]+$ ]] && [ "$seed" -ge 1 ] && [ "$seed" -le 99999 ] || {
    echo "run-test-programs: the seed must be a number from 1 to 99999, not \"$seed\"" >&2
    exit 2
  }
  shuffle=(--gtest_shuffle "--gtest_random_seed=$seed")
  echo "test order: shuffled with seed $seed (replay: --shuffle=$seed)"
fi
build=$(cd "$1" && pwd)
filter=${2:-*}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
source "$(dirname "$0")/pool.sh"

export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME="$build/test-home/config" XDG_DATA_HOME="$build/test-home/data" XDG_CACHE_HOME="$build/test-home/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

run() {
  local program=$1 name
  name=$(basename "$program")
  local t0 rc=0
  t0=$(date +%s)
  (cd "$build/bin" && "$program" --gtest_filter="$filter" --gtest_brief=1 "${shuffle[@]}") >"$logs/$name.log" 2>&1 || rc=$?
  echo "$rc $(( $(date +%s) - t0 ))" >"$logs/$name.status"
}

# The largest programs (most tests) first, so that the last to finish are short ones.
mapfile -t programs < <(ls -S "$build"/tests/test_* 2>/dev/null | grep -v '\.cmake$' || true)
if [ ${#programs[@]} -eq 0 ]; then
  echo "no test programs in $build/tests"
  exit 1
fi
for program in "${programs[@]}"; do
  [ -x "$program" ] || continue
  pool_run run "$program"
done
wait || true

status=0
for program in "${programs[@]}"; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  read -r rc seconds <"$logs/$name.status" || { rc=1; seconds=0; }
  passed=$(grep -o '\[  PASSED  \] [0-9]* test' "$logs/$name.log" | grep -o '[0-9]*' || echo 0)
  printf '%-16s %4s s  %s passed%s\n' "$name" "$seconds" "$passed" "$([ "$rc" -eq 0 ] || echo "  FAILED (exit $rc)")"
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -B2 -A20 -E 'Failure|FAILED|ERROR|Sanitizer|runtime error' "$logs/$name.log" | head -n 200
    echo "replay: (cd $build/bin && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy $program --gtest_filter='$filter' ${shuffle[*]})"
  fi
done
exit $status
