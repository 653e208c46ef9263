#!/usr/bin/env bash
# Runs every test program of a build folder whole, one process per program, as many at a time
# as the machine has cores, in the environment ctest gives them (headless SDL, the build's own
# player home, the program folder as working folder). ctest starts a process per test suite;
# under the sanitizers a process start costs more than most suites, so the sanitizer run of CI
# takes the programs whole.
# Usage: bash tools/run-test-programs.sh <build folder> [gtest filter]
set -euo pipefail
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
  (cd "$build/bin" && "$program" --gtest_filter="$filter" --gtest_brief=1) >"$logs/$name.log" 2>&1 || rc=$?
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
  fi
done
exit $status
