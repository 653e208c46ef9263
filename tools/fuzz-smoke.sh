#!/usr/bin/env bash
# Short run of every fuzz program of a fuzz build over its seed corpus.
# Usage: bash tools/fuzz-smoke.sh <build folder> [seconds per target]
set -euo pipefail
build=$1
seconds=${2:-20}
src=$(cd "$(dirname "$0")/.." && pwd)
status=0
shopt -s nullglob
for fuzzer in "$build"/bin/fuzz_*; do
  name=$(basename "$fuzzer")
  name=${name#fuzz_}
  corpus="$src/tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "== fuzz $name (${seconds}s)"
  if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 "$work" >"$work.log" 2>&1; then
    tail -n 40 "$work.log"
    status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
