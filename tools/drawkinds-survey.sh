#!/usr/bin/env bash
# Writes the shipped list of the kinds of draw (data/misc/drawkinds.txt) from what the demo
# draws: the demo's road played three times (the start screen, the flight into Cinderfall,
# the battle at Ashmere, each battle going a little differently), and a battle at every planet
# and moon of the universe, each the real program started headless at that place for a number
# of frames. Each run has a cache folder of its own, as on a machine the game never ran on, so
# that every run keeps what it draws itself (one journal for all would let go of what a place
# draws after twenty battles elsewhere, see platform/PGfxDrawJournal.h); the list holds the
# kinds of all of them, the road's first. A battle keeps its kinds for its place: a kind the
# battles at a sixth of the places or more drew is listed for every battle, the others for each
# place that drew them (kestrune_drawkinds), so that a battle draws ahead only what battles at
# its place need.
# The list the build staged is moved aside meanwhile, so that no run draws its kinds ahead
# instead of noting them (it is put back at the end; the next build stages the new one).
#
# With --check, the same runs start from the list the build staged, as a first run on a new
# machine does, and the list is not written: each run's kinds that the list does not name for
# it (a kind drawn in a frame of play, where it stalls the software renderer while it builds
# the code) are printed, and the script exits 1 when there are any.
#
# The kinds are keyed by the textures' own formats, which the game chooses alike on every
# OpenGL implementation (a compressed texture stays a compressed kind where the renderer
# decodes it), so the list a software renderer draws is the list a hardware one draws.
#
# Usage: bash tools/drawkinds-survey.sh [--check] [build folder] [frames at each place]
# (the build needs the targets kestrune, kestrune_drawkinds and bench_Road; 300 frames by
# default). Prints the kinds of each run, then writes the list.
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
build=$(cd "${1:-build}" && pwd) || exit 2
frames=${2:-300}
for program in bin/kestrune bin/kestrune_drawkinds bench/bench_Road; do
  [ -x "$build/$program" ] || { echo "drawkinds-survey: no $build/$program" >&2; exit 2; }
done

work=$(mktemp -d)
staged=$build/bin/misc/drawkinds.txt
if [ $check -eq 1 ]; then
  [ -f "$staged" ] || { echo "drawkinds-survey: no $staged to check" >&2; rm -rf "$work"; exit 2; }
  cp "$staged" "$work/list.txt"
elif [ -f "$staged" ]; then
  mv "$staged" "$work/staged.txt"
fi
restore() {
  [ -f "$work/staged.txt" ] && mv "$work/staged.txt" "$staged"
  rm -rf "$work"
}
trap restore EXIT
trap 'exit 130' INT TERM

mkdir -p "$work/config" "$work/data"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}
caches=()

# kinds CACHE: the number of kinds a cache keeps; with --check, then the number of them that
# the list does not name, each such kind printed below.
unlisted=0
kinds() {
  [ -f "$1" ] || { echo 0; return; }
  "$build/bin/kestrune_drawkinds" "$1" "$work/count.txt" >/dev/null 2>&1 || { echo "?"; return; }
  local count
  count=$(sed -n 's/^end //p' "$work/count.txt")
  if [ $check -eq 0 ]; then
    echo "$count"
    return
  fi
  grep '^kind ' "$work/count.txt" | grep -v -x -F -f <(grep '^kind ' "$work/list.txt") >"$work/unlisted.txt"
  local n
  n=$(wc -l <"$work/unlisted.txt")
  unlisted=$((unlisted + n))
  echo "$count, $n not listed"
  sed 's/^/     /' "$work/unlisted.txt" | cut -c1-100
}

echo "== the demo's road, three times"
mkdir -p "$work/road"
(cd "$work" && KESTRUNE_ROAD_CACHE=$work/road KESTRUNE_ROADS=3 "$build/bench/bench_Road" \
  --benchmark_filter='^DemoRoad' >"$work/road.txt" 2>&1) ||
  { tail -n 5 "$work/road.txt"; echo "drawkinds-survey: the road failed" >&2; exit 1; }
caches+=("$work/road/kestrune/programs.bin")
printf "   kinds: "
kinds "${caches[-1]}"

echo "== a battle at every planet and moon, $frames frames each (the kinds of each)"
# The planets and moons (celestials of type 2) of every star system of the universe.
places=$(awk '
  { sub(/\r$/, "") }
  /^[ \t]*CELESTIAL[ \t]*$/ { inbody = 1; name = ""; next }
  inbody && name == "" && match($0, /Name "[^"]*"/) { name = substr($0, RSTART + 6, RLENGTH - 7); next }
  inbody && /^[ \t]*Type[ \t]/ { if ($2 == 2 && name != "") print name; inbody = 0 }
' "$src"/data/universe/systems/*.system)
status=0
n=0
while IFS= read -r place; do
  [ -n "$place" ] || continue
  n=$((n + 1))
  mkdir -p "$work/place$n"
  rc=0
  XDG_CACHE_HOME=$work/place$n "$build/bin/kestrune" "/frames:$frames" "$place" >"$work/place.txt" 2>&1 || rc=$?
  if [ $rc -ne 0 ]; then
    echo "   $place: exit $rc"
    tail -n 3 "$work/place.txt"
    status=1
    continue
  fi
  caches+=("$work/place$n/kestrune/programs.bin")
  printf "   %s: " "$place"
  kinds "${caches[-1]}"
done <<<"$places"

if [ $check -eq 1 ]; then
  [ $status -eq 0 ] || { echo "drawkinds-survey: a place did not run" >&2; exit 1; }
  if [ $unlisted -gt 0 ]; then
    echo "drawkinds-survey: $unlisted kinds drawn that the list does not name for their run" >&2
    exit 1
  fi
  echo "== every run drew only kinds the list names for it"
  exit 0
fi
# A place that did not run leaves the list as it was.
[ $status -eq 0 ] || { echo "drawkinds-survey: the list is not written" >&2; exit 1; }
"$build/bin/kestrune_drawkinds" "${caches[0]}" "$src/data/misc/drawkinds.txt" "${caches[@]:1}"
