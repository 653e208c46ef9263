#!/usr/bin/env bash
# Short run of every fuzz program of a fuzz build over its seed corpus.
# Usage: bash tools/fuzz-smoke.sh <build folder> [seconds per target]
# The corpus is handed over as a relative folder, as a person types it; a program that
# cannot find its seeds that way (it changed its working folder too early, say) fails.
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-20}
src=$(cd "$(dirname "$0")/.." && pwd)
status=0
count=0
shopt -s nullglob
for fuzzer in "$build"/fuzz/fuzz_* "$build"/bin/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  name=${name#fuzz_}
  corpus="$src/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  mkdir "$work/corpus"
  seeds=0
  if [ -d "$corpus" ]; then
    cp -r "$corpus"/. "$work/corpus"/
    seeds=$(find "$work/corpus" -type f | wc -l)
  fi
  echo "== fuzz $name (${seconds}s, $seeds seeds)"
  if ! (cd "$work" && "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 corpus >"$work/log" 2>&1); then
    tail -n 40 "$work/log"
    status=1
  elif [ "$seeds" -gt 0 ] && ! grep -q "INFO: *$seeds files found in corpus" "$work/log"; then
    echo "fuzz_$name did not read its $seeds seeds from a relative corpus folder:"
    grep "files found" "$work/log" || true
    status=1
  else
    grep -E "DONE|Done" "$work/log" | tail -n 1 || true
  fi
  rm -rf "$work"
  count=$((count + 1))
done
if [ "$count" -eq 0 ]; then
  echo "no fuzz programs in $build"
  exit 1
fi
exit $status
