#!/usr/bin/env bash
# Compares this tree with an older commit on what a player waits for and holds each figure
# to its goal: a hundred turns (the demo and a galaxy of twenty copies of it), the road's
# scene loading, jump-in and galaxy map, a battle's memory and its tick, each against the
# older build; and, of this build alone, the road's worst frame against its median battle
# frame, the battle sub-step's growth from 200 to 800 ships and the MP3 decoder against
# libmpg123. Prints every figure beside its goal and exits 1 when one misses it (2 when a
# build or a benchmark fails).
#
# The older commit is built once, from `git archive`, into a folder of its own beside the
# repository's clone (older-<commit>; KESTRUNE_OLDER_ROOT names another parent folder) and
# kept there for the next run; this tree builds into its build folder (README's test build).
# Both are RelWithDebInfo, the build players get from README's commands. The builds share
# ccache and use at most KESTRUNE_OLDER_JOBS (4) compile jobs.
#
# Each comparison runs both builds' programs in turn, a process each, round after round, so
# that a machine that is busier for a while weighs on both alike; the figures are medians.
# It takes some forty minutes (the road, three roads a run, is most of it); a shared machine
# moves the figures by a tenth and more, so run it when the machine is quiet (the load is
# printed first) and again when a figure lands near its goal.
#
# Usage: bash tools/against-older.sh COMMIT [build folder]
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD
if [ $# -lt 1 ]; then
  echo "usage: bash tools/against-older.sh COMMIT [build folder]" >&2
  exit 2
fi
commit=$(git rev-parse --verify --quiet "$1^{commit}") || { echo "against-older: no commit \"$1\"" >&2; exit 2; }
short=$(git rev-parse --short=7 "$commit")
mkdir -p "${2:-build}" || exit 2
build=$(cd "${2:-build}" && pwd)
common=$(cd "$(git rev-parse --git-common-dir)" && pwd)
root=${KESTRUNE_OLDER_ROOT:-$(dirname "$(dirname "$common")")}
older=$root/older-$short
jobs=${KESTRUNE_OLDER_JOBS:-4}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$src")}

echo "== against $short ($(git log -1 --format=%s "$commit" | cut -c1-70))"
echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

targets=(kestrune bench_turns bench_SceneSubStep bench_Road bench_Startup bench_mp3)
older_targets=(kestrune bench_turns bench_SceneSubStep bench_Road)

out=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$out" "$work"' EXIT

# configure_and_build FOLDER SOURCE TARGET...: README's build (tests left out) when the folder
# has none yet, then the targets; the log shows only when it fails.
configure_and_build() {
  local dir=$1 source=$2
  shift 2
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$source" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=ON \
      >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; return 1; }
  fi
  nice cmake --build "$dir" -j "$jobs" --target "$@" >"$out/build.log" 2>&1 || { tail -n 40 "$out/build.log"; return 1; }
}

# The older commit's tree and build, kept for the next run.
if [ ! -f "$older/src/.complete" ]; then
  echo "== writing $short's tree into $older/src"
  rm -rf "$older/src"
  mkdir -p "$older/src"
  git archive "$commit" | tar -x -C "$older/src" || { echo "against-older: git archive failed" >&2; exit 2; }
  touch "$older/src/.complete"
fi
echo "== building $short in $older/build"
configure_and_build "$older/build" "$older/src" "${older_targets[@]}" || { echo "against-older: the older build failed" >&2; exit 2; }
echo "== building this tree in $build"
configure_and_build "$build" "$src" "${targets[@]}" || { echo "against-older: this tree's build failed" >&2; exit 2; }

mkdir -p "$work/config" "$work/data" "$work/cache"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache

# bench NAME PROGRAM ARGS...: runs a benchmark program in the work folder, its tables on the
# screen (the benchmark library's own lines left out), its context in $out/NAME.log and its
# JSON figures in $out/NAME.json.
status=0
bench() {
  local name=$1 program=$2
  shift 2
  echo
  echo "== $name: $(basename "$program") $*"
  local rc=0
  (cd "$work" && "$program" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@") \
    >"$out/$name.txt" 2>"$out/$name.log" || rc=$?
  grep -v -E '^(-{20,}|Benchmark +Time|[A-Za-z_][A-Za-z0-9_/:.]* +[0-9.]+ (ns|us|ms|s) )' "$out/$name.txt"
  if [ $rc -ne 0 ] || grep -q 'ERROR OCCURRED' "$out/$name.txt"; then
    tail -n 5 "$out/$name.log"
    echo "against-older: $name failed" >&2
    status=2
  fi
}

# figure NAME KEY [BENCHMARK]: a figure (a counter or a time) of a benchmark's JSON report,
# of the first benchmark or of the one named.
figure() {
  local file="$out/$1.json" key=$2 which=${3:-}
  [ -f "$file" ] || return 0
  awk -v key="\"$key\":" -v which="$which" '
    /"name":/ { name = $0; sub(/^[^:]*: *"/, "", name); sub(/".*$/, "", name) }
    /"benchmarks":/ { started = 1 }
    !started || (which != "" && name != which) { next }
    index($0, key) { v = $0; sub(/^[^:]*: */, "", v); sub(/,$/, "", v); print v; exit }' "$file"
}

# ratio A B: A / B (empty when either is missing).
ratio() { awk -v a="${1:-}" -v b="${2:-}" 'BEGIN { if (a != "" && b != "" && b + 0 > 0) printf "%.3f", a / b }'; }

export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
KESTRUNE_OLDER_TURNS=$older/build/bench/bench_turns \
  bench turns "$build/bench/bench_turns" --benchmark_filter='^AgainstOlder/'
KESTRUNE_OLDER_TICK=$older/build/bench/bench_SceneSubStep \
  bench tick "$build/bench/bench_SceneSubStep" --benchmark_filter='^BM_TickGrowthAgainstOlder'
bench substep "$build/bench/bench_SceneSubStep" --benchmark_filter='^BM_SceneSubStep/(200|800)/1$' \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
KESTRUNE_OLDER_GAME=$older/build/bin/kestrune \
  bench memory "$build/bench/bench_Startup" --benchmark_filter='^BattleMemoryAgainstOlder/'
bench mp3 "$build/bench/bench_mp3" --benchmark_filter='^BM_(Mp3Decoder|Libmpg123)' \
  --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
KESTRUNE_OLDER_ROAD=$older/build/bench/bench_Road \
  bench road "$build/bench/bench_Road" --benchmark_filter='^AgainstOlder/'

# The goals.
missed=0
check() { # LABEL VALUE GOAL
  local label=$1 value=$2 goal=$3 verdict
  if [ -z "$value" ]; then
    verdict="NO FIGURE"
    status=2
  elif awk -v v="$value" -v g="$goal" 'BEGIN { exit !(v + 0 <= g + 0) }'; then
    verdict="ok"
  else
    verdict="MISSED"
    missed=1
  fi
  # The benchmarks write their counters at full precision: three places are what the goals need.
  [ -n "$value" ] && value=$(awk -v v="$value" 'BEGIN { printf "%.3f", v }')
  printf '  %-58s %8s  goal at most %5s  %s\n' "$label" "${value:--}" "$goal" "$verdict"
}
echo
echo "== goals against $short (ratios; CPU time, medians of alternating runs)"
check "a hundred turns, the demo / older" "$(figure turns demo_cpu_x)" 1.0
check "a hundred turns, galaxy of 20 demo maps / older" "$(figure turns galaxy20_cpu_x)" 1.0
check "road: frames that build a scene / older" "$(figure road loading_cpu_x)" 1.0
check "road: jump-in, median frame / older" "$(figure road jumpin_cpu_x)" 1.0
check "road: galaxy map, median frame / older" "$(figure road galaxy_cpu_x)" 1.0
check "a battle's peak memory at frame 30 / older" "$(figure memory frame30_x)" 1.0
check "battle tick at 800 ships / older (TickGrowth)" "$(figure tick cpu_x_800)" 1.0
check "road: worst frame / median battle frame (this build)" "$(figure road worst_battle_x)" 2.5
check "battle sub-step, 800 / 200 ships (BM_SceneSubStep medians)" \
  "$(ratio "$(figure substep cpu_time BM_SceneSubStep/800/1_median)" "$(figure substep cpu_time BM_SceneSubStep/200/1_median)")" 4.0
check "MP3 decoding / libmpg123 (medians)" \
  "$(ratio "$(figure mp3 cpu_time BM_Mp3Decoder/real_time_median)" "$(figure mp3 cpu_time BM_Libmpg123/real_time_median)")" 0.65
echo "   load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ $status -ne 0 ] && exit $status
exit $missed
