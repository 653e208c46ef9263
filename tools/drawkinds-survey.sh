#!/usr/bin/env bash
# Writes the shipped list of the kinds of draw (data/misc/drawkinds.txt) from what the demo
# draws: the demo's road played three times (the start screen, the flight into Cinderfall,
# the battle at Ashmere, each battle going a little differently), and a battle at every planet
# and moon of the universe, each the real program started headless at that place for a number
# of frames. Each run has a cache folder of its own, as on a machine the game never ran on, so
# that every run keeps what it draws itself (one journal for all would let go of what a place
# draws after twenty battles elsewhere, see platform/PGfxDrawJournal.h); the list holds the
# kinds of all of them, the road's first. The list the build staged is moved aside meanwhile,
# so that no run draws its kinds ahead instead of noting them (it is put back at the end; the
# next build stages the new one).
#
# The kinds are keyed by the textures' own formats, which the game chooses alike on every
# OpenGL implementation (a compressed texture stays a compressed kind where the renderer
# decodes it), so the list a software renderer draws is the list a hardware one draws.
#
# Usage: bash tools/drawkinds-survey.sh [build folder] [frames at each place]
# (the build needs the targets kestrune, kestrune_drawkinds and bench_Road; 300 frames by
# default). Prints the kinds of each run, then writes the list.
set -uo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(cd "${1:-build}" && pwd) || exit 2
frames=${2:-300}
for program in bin/kestrune bin/kestrune_drawkinds bench/bench_Road; do
  [ -x "$build/$program" ] || { echo "drawkinds-survey: no $build/$program" >&2; exit 2; }
done

work=$(mktemp -d)
staged=$build/bin/misc/drawkinds.txt
if [ -f "$staged" ]; then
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

# kinds CACHE: the number of kinds a cache keeps.
kinds() {
  [ -f "$1" ] || { echo 0; return; }
  "$build/bin/kestrune_drawkinds" "$1" "$work/count.txt" >/dev/null 2>&1 || { echo "?"; return; }
  sed -n 's/^end //p' "$work/count.txt"
}

echo "== the demo's road, three times"
mkdir -p "$work/road"
(cd "$work" && KESTRUNE_ROAD_CACHE=$work/road KESTRUNE_ROADS=3 "$build/bench/bench_Road" \
  --benchmark_filter='^DemoRoad' >"$work/road.txt" 2>&1) ||
  { tail -n 5 "$work/road.txt"; echo "drawkinds-survey: the road failed" >&2; exit 1; }
caches+=("$work/road/kestrune/programs.bin")
echo "   kinds: $(kinds "${caches[-1]}")"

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
  echo "   $place: $(kinds "${caches[-1]}")"
done <<<"$places"

# A place that did not run leaves the list as it was.
[ $status -eq 0 ] || { echo "drawkinds-survey: the list is not written" >&2; exit 1; }
"$build/bin/kestrune_drawkinds" "${caches[0]}" "$src/data/misc/drawkinds.txt" "${caches[@]:1}"
