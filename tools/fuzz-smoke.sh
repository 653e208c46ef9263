#!/usr/bin/env bash
# Short run of every fuzz program of a fuzz build over its seed corpus, as many at a time as
# the machine has cores.
# Usage: bash tools/fuzz-smoke.sh <build folder> [seconds per target]
# The corpus is handed over as a relative folder, as a person types it; a program that
# cannot find its seeds that way (it changed its working folder too early, say) fails.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
src=$(cd "$(dirname "$0")/.." && pwd)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
source "$(dirname "$0")/pool.sh"

# One fuzz program: its report goes to $results/<name>.log, its verdict to <name>.ok or .failed.
smoke() {
  local fuzzer=$1 name=$2
  local corpus="$src/tests/fuzz/corpus/$name"
  local work
  work=$(mktemp -d)
  mkdir "$work/corpus"
  local seeds=0
  if [ -d "$corpus" ]; then
    cp -r "$corpus"/. "$work/corpus"/
    seeds=$(find "$work/corpus" -type f | wc -l)
  fi
  local out="$results/$name.log"
  echo "== fuzz $name (${seconds}s, $seeds seeds)" >"$out"
  if ! (cd "$work" && "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 corpus >"$work/log" 2>&1); then
    tail -n 40 "$work/log" >>"$out"
    touch "$results/$name.failed"
  elif [ "$seeds" -gt 0 ] && ! grep -q "INFO: *$seeds files found in corpus" "$work/log"; then
    { echo "fuzz_$name did not read its $seeds seeds from a relative corpus folder:"
      grep "files found" "$work/log" || true; } >>"$out"
    touch "$results/$name.failed"
  else
    (grep -E "DONE|Done" "$work/log" | tail -n 1 || true) >>"$out"
    touch "$results/$name.ok"
  fi
  rm -rf "$work"
}

names=()
shopt -s nullglob
for fuzzer in "$build"/fuzz/fuzz_* "$build"/bin/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  name=${name#fuzz_}
  names+=("$name")
  pool_run smoke "$fuzzer" "$name"
done

if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz programs in $build"
  exit 1
fi
status=0
pool_verdicts "${names[@]}" || status=1
echo "fuzz smoke: ${#names[@]} programs, $(find "$results" -name '*.ok' | wc -l) passed"
exit $status
