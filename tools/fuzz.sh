#!/usr/bin/env bash
# Fuzzes every reader for a while: builds the fuzz programs optimised with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang, RelWithDebInfo, in build-fuzz/ unless KESTRUNE_FUZZ_BUILD
# names another folder), runs each program for the given seconds on its seed corpus
# (tests/fuzz/corpus/<name>/), and merges into that corpus the inputs that reach code the corpus
# did not reach yet. A crash, a leak, a sanitizer report or an input that takes too long leaves
# its input in <build folder>/findings/<name>/ (replay it: <build folder>/fuzz/fuzz_<name> FILE),
# and the program goes on fuzzing for the rest of its time.
# Prints a table: inputs run, inputs a second, corpus before and after, findings.
#
# Usage: bash tools/fuzz.sh [seconds per program] [name...]
#   seconds  default 300; names  default every program of tests/fuzz/
#   KESTRUNE_FUZZ_JOBS   programs run at a time (default: the number of cores)
#   KESTRUNE_FUZZ_BUILD  the fuzz build folder (default build-fuzz)
# The programs run under nice. The data the savegame and battle save programs load comes from
# build/bin when that build has written it (KESTRUNE_DATA_FROM), else this build writes it.
# Exits 1 when a program found something or did not run.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
seconds=${1:-300}
shift || true
build=${KESTRUNE_FUZZ_BUILD:-build-fuzz}
jobs=${KESTRUNE_FUZZ_JOBS:-$(nproc)}

data_from=()
[ -f build/bin/universe/engine/planck.col ] && data_from=(-DKESTRUNE_DATA_FROM="$src/build/bin")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKESTRUNE_SANITIZE=ON -DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=OFF \
  "${data_from[@]}" >/dev/null
nice cmake --build "$build" -j "$jobs" --target kestrune_fuzz kestrune_data
build=$(cd "$build" && pwd)

names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  for f in tests/fuzz/*.cpp; do
    names+=("$(basename "$f" .cpp)")
  done
fi

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
mkdir -p "$build/findings"

# One program: fuzzes into a fresh folder beside the seeds, then merges what adds coverage.
# Leaves "<name> <runs> <seconds> <before> <after> <findings>" in $results/<name>.row.
fuzz_one() {
  local name=$1
  local program="$build/fuzz/fuzz_$name"
  local corpus="$src/tests/fuzz/corpus/$name"
  local found="$build/findings/$name"
  local work
  work=$(mktemp -d)
  rm -rf "$found"
  mkdir -p "$corpus" "$found" "$work/new"
  local before
  before=$(find "$corpus" -type f | wc -l)
  local t0
  t0=$(date +%s)
  # One process fuzzes until its time is up; one that stops on a finding (its input kept in
  # $found) is started again for the time that is left, so that a finding does not end the run.
  local runs=0 round=0
  while :; do
    local left=$((t0 + seconds - $(date +%s)))
    [ "$left" -gt 0 ] || break
    round=$((round + 1))
    local status=0
    (cd "$work" && nice "$program" -max_total_time="$left" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$found/" "$work/new" "$corpus" >"$work/log.$round" 2>&1) || status=$?
    local here
    here=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$work/log.$round" | grep -oE '[0-9]+$' || true)
    [ -n "$here" ] || here=$(grep -oE '^#[0-9]+' "$work/log.$round" | tail -n 1 | tr -d '#' || true)
    runs=$((runs + ${here:-0}))
    cat "$work/log.$round" >>"$work/log"
    [ "$status" -ne 0 ] || break
  done
  local t1
  t1=$(date +%s)
  (cd "$work" && nice "$program" -merge=1 -rss_limit_mb=2048 -timeout=10 "$corpus" "$work/new" >"$work/merge.log" 2>&1) || true
  local after
  after=$(find "$corpus" -type f | wc -l)
  # Findings: the inputs kept, or else the sanitizers' and libFuzzer's reports in the log.
  local findings reports
  findings=$(find "$found" -type f | wc -l)
  reports=$(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/log" || true)
  [ "$findings" -ge "$reports" ] || findings=$reports
  cp "$work/log" "$build/findings/$name.log"
  echo "$name $runs $((t1 - t0)) $before $after $findings" >"$results/$name.row"
  rm -rf "$work"
}

for name in "${names[@]}"; do
  [ -x "$build/fuzz/fuzz_$name" ] || { echo "no fuzz program fuzz_$name in $build"; exit 1; }
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  fuzz_one "$name" &
done
wait

status=0
total=0
printf '%-14s %12s %10s %8s %8s %9s\n' program inputs "inputs/s" corpus "grown to" findings
for name in "${names[@]}"; do
  if [ ! -f "$results/$name.row" ]; then
    printf '%-14s did not run\n' "$name"
    status=1
    continue
  fi
  read -r n runs secs before after findings <"$results/$name.row"
  [ "$secs" -gt 0 ] || secs=1
  printf '%-14s %12d %10d %8d %8d %9d\n' "$n" "$runs" $((runs / secs)) "$before" "$after" "$findings"
  total=$((total + runs))
  [ "$findings" -eq 0 ] || status=1
done
echo "fuzz: ${#names[@]} programs, $seconds s each, $total inputs; findings and logs in $build/findings/"
exit $status
