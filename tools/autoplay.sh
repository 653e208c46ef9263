#!/usr/bin/env bash
# The automatic player over many seeds: each seed plays the demo from the start screen in a
# process of its own (as many at a time as the machine has cores), choosing from what the
# screens offer by its seeded numbers, and checks what must always hold after every step.
# Prints one table (turns played, battles by temperament and how they ended, missions
# reached, won and lost, saves written and checked, failures by invariant) and, for every
# failed seed, its failures and the steps that led to the first; exits 1 when any failed.
# A failed seed plays the same again: --from <seed> --seeds 1 (add --verbose to watch it).
# --twice plays every seed twice and fails a seed whose two trails (every step it took, as
# --verbose shows them) differ, naming the first step where they part.
# Usage: bash tools/autoplay.sh [--seeds N] [--from S] [--turns T] [--jobs J] [--verbose] [--twice] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
seeds=20 from=1 turns=40 jobs=$(nproc) build=build verbose=() twice=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --from) from=$2; shift 2 ;;
    --turns) turns=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --verbose) verbose=(--verbose); shift ;;
    --twice) twice=1; shift ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "autoplay: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
for n in "$seeds" "$from" "$turns" "$jobs"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "autoplay: \"$n\" is not a number" >&2; exit 2; }
done
if [ ! -x "$build/tests/autoplay" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=ON
  cmake --build "$build" --target autoplay
fi
# (A build folder given by its full path keeps its cache there too, not under this folder.)
case "$build" in /*) home=$build ;; *) home=$PWD/$build ;; esac
export XDG_CACHE_HOME="$home/test-home/cache"
mkdir -p "$XDG_CACHE_HOME"
t0=$(date +%s)
status=0
play() { (cd "$build/bin" && ../tests/autoplay --from "$from" --seeds "$seeds" --turns "$turns" --jobs "$jobs" "$@"); }
if [ "$twice" = 0 ]; then
  play "${verbose[@]}" || status=$?
  echo "autoplay: $seeds seeds x $turns turns in $(( $(date +%s) - t0 )) s on $jobs cores"
  exit $status
fi

# Twice: both plays keep their trails (the seeds' notes on stderr, "seed N: step [year] ...");
# the first play's table is the one shown.
work=$(mktemp -d "${TMPDIR:-/tmp}/autoplay-twice.XXXXXX")
trap 'rm -rf "$work"' EXIT
play --verbose 2> "$work/first.err" || status=$?
if [ ${#verbose[@]} -gt 0 ]; then
  cat "$work/first.err" >&2
else
  grep -Ev '^seed [0-9]+: [0-9]+ \[' "$work/first.err" >&2 || true
fi
play --verbose > /dev/null 2> "$work/second.err" || true
differ=0
for (( seed = from; seed < from + seeds; seed++ )); do
  grep -E "^seed $seed: " "$work/first.err" > "$work/a" || true
  grep -E "^seed $seed: " "$work/second.err" > "$work/b" || true
  if ! cmp -s "$work/a" "$work/b"; then
    differ=$(( differ + 1 ))
    said=$(cmp "$work/a" "$work/b" 2>&1 || true)
    line=$(echo "$said" | sed -n 's/.* line \([0-9]*\).*/\1/p')
    line=${line:-0}
    case "$said" in *EOF*) line=$(( line + 1 )) ;; esac # one trail ends where the other goes on
    echo
    echo "seed $seed plays differently the second time, from line $line of its trail:"
    if [ "$line" -gt 1 ]; then
      echo "  both:   $(sed -n "$(( line - 1 ))p" "$work/a" | sed 's/^seed [0-9]*: //')"
    fi
    echo "  first:  $(sed -n "${line}p" "$work/a" | sed 's/^seed [0-9]*: //')"
    echo "  second: $(sed -n "${line}p" "$work/b" | sed 's/^seed [0-9]*: //')"
  fi
done
echo "twice: $(( seeds - differ )) of $seeds seeds played the same both times"
[ "$differ" = 0 ] || status=1
echo "autoplay: $seeds seeds x $turns turns, twice, in $(( $(date +%s) - t0 )) s on $jobs cores"
exit $status
