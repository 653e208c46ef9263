#!/usr/bin/env bash
# Installs a build into a temporary prefix and starts the installed game headless from
# another folder, as a player would after "cmake --install": the launcher finds the data,
# the player's folders are made, and frames run.
# Usage: bash tools/install-test.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
work=$(mktemp -d)
home=$(mktemp -d)
trap 'rm -rf "$prefix" "$work" "$home"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix/usr" >/dev/null
for f in bin/kestrune libexec/kestrune/kestrune share/applications/kestrune.desktop \
         share/icons/hicolor/256x256/apps/kestrune.png share/kestrune/universe/consts.ini \
         share/kestrune/misc/icon.bmp; do
  [ -e "$prefix/usr/$f" ] || fail "$f is not installed"
done
extra=$(find "$prefix/usr" -type f -name 'test_*' -o -type f -name 'bench_*' -o -type f -name 'fuzz_*' \
        -o -type f -name texwrite -o -type f -name mshwrite | head -n 5)
[ -z "$extra" ] || fail "build programs installed: $extra"

# The installation moved elsewhere still works: the launcher's paths are relative.
mv "$prefix/usr" "$prefix/moved"
cd "$work"
"$prefix/moved/bin/kestrune" --version | grep -q '^kestrune ' || fail "--version"
env XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
  "$prefix/moved/bin/kestrune" /log /shot /frames:5 >"$work/out" 2>"$work/log" || { tail -n 20 "$work/log"; fail "the installed game did not run"; }
grep -q "data from loose files" "$work/log" || fail "no data"
ls "$home/data/kestrune/screenshots/"*.bmp >/dev/null 2>&1 || fail "no screenshot in the player's data folder"
[ -z "$(ls -A "$work" | grep -v '^out$\|^log$')" ] || fail "files written into the working folder"
echo "install test: the installed game ran from $prefix/moved"
