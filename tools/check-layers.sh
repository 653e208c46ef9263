#!/usr/bin/env bash
# Checks that every code folder builds only on the folders below it: an #include "<folder>/..."
# of a folder above the including one (or of a folder that is not in the order) fails the
# check, naming the file and line. The tests of a folder (tests/<folder>/) may include what the
# folder itself may, and the test helpers of tests/support/ that stand no higher. The order,
# lowest first, is the one README's "Layers" section explains. Each folder's library links only
# the libraries below it: a target_link_libraries of <folder>/CMakeLists.txt that names the
# library of the folder itself or of one above it fails the check too, and so does a link
# group (the libraries linked as one, whichever way they call each other) in any CMake file.
# Usage: bash tools/check-layers.sh [source tree]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

order=(platform engine script effects gui strategy tactics ai screens scriptlib _game)

declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

# The level of a tests/support header: the highest folder it includes, directly or through
# other support headers (worked out by repeating until nothing rises).
declare -A support_rank
mapfile -t support_includes < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' tests/support 2>/dev/null |
  sed -E 's/^tests\/([^:]*):[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1 \2/')
changed=1
while [ "$changed" -eq 1 ]; do
  changed=0
  for entry in "${support_includes[@]}"; do
    header=${entry%% *}
    target=${entry#* }
    t=${target%%/*}
    level=${support_rank[$header]:-0}
    if [ "$t" = support ]; then
      l=${support_rank[$target]:-0}
    elif [ -n "${rank[$t]:-}" ]; then
      l=${rank[$t]}
    else
      l=0
    fi
    if [ "$l" -gt "$level" ] || [ -z "${support_rank[$header]:-}" ]; then
      [ "$l" -gt "$level" ] && level=$l
      support_rank[$header]=$level
      changed=1
    fi
  done
done

bad=0
for folder in "${order[@]}"; do
  own=${rank[$folder]}
  for base in "$folder" "tests/$folder"; do
    [ -d "$base" ] || continue
    # file:line:target of every quoted include below the folder
    while IFS=: read -r file n target; do
      t=${target%%/*}
      [ "$t" = "$target" ] && continue # a file of the same folder, by its bare name
      if [ "$t" = support ]; then
        level=${support_rank[$target]:-0}
      elif [ -n "${rank[$t]:-}" ]; then
        level=${rank[$t]}
      else
        continue # the standard library, SDL, GoogleTest, ...
      fi
      if [ "$level" -gt "$own" ]; then
        echo "$file:$n: includes \"$target\" (${order[$level]}), above ${order[$own]}"
        bad=$((bad + 1))
      fi
    done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$base" |
             sed -E 's/^([^:]*):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1:\2:\3/' | sort -t: -k1,1 -k2,2n)
  done
done

# The link lines: every target_link_libraries(...) of a folder's CMakeLists.txt, as
# "line<TAB>words", one call a line however many lines it spans. A game library is named as
# its folder, _game's as "game".
declare -A library_rank
for i in "${!order[@]}"; do library_rank[${order[$i]#_}]=$i; done
bad_links=0
for folder in "${order[@]}"; do
  own=${rank[$folder]}
  file=$folder/CMakeLists.txt
  [ -f "$file" ] || continue
  while IFS=$'\t' read -r n words; do
    read -r -a words <<<"$words"
    for word in "${words[@]:1}"; do # after the target that links
      level=${library_rank[$word]:-}
      [ -n "$level" ] || continue # PUBLIC, SDL2::SDL2, ...
      if [ "$level" -ge "$own" ]; then
        echo "$file:$n: links \"$word\" (${order[$level]}), not below ${order[$own]}"
        bad_links=$((bad_links + 1))
      fi
    done
  done < <(sed -E 's/#.*//' "$file" | awk '
    !open && /target_link_libraries[[:space:]]*\(/ { open = 1; start = NR; text = ""; sub(/.*target_link_libraries[[:space:]]*\(/, "") }
    open { i = index($0, ")"); if (i) { text = text " " substr($0, 1, i - 1); open = 0; print start "\t" text } else text = text " " $0 }')
done
while IFS=: read -r file n _; do
  echo "$file:$n: links a group of libraries as one (each links only the ones below it)"
  bad_links=$((bad_links + 1))
done < <(find . -path ./build -prune -o -path './build-*' -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) -print |
         sed 's|^\./||' | sort | xargs grep -nE 'LINK_GROUP' || true)

if [ "$bad" -gt 0 ] || [ "$bad_links" -gt 0 ]; then
  [ "$bad" -eq 0 ] || echo "check-layers: $bad include(s) point above their folder (order, lowest first: ${order[*]})"
  [ "$bad_links" -eq 0 ] || echo "check-layers: $bad_links link(s) point above their folder (order, lowest first: ${order[*]})"
  exit 1
fi
echo "check-layers: every folder includes and links only itself and the folders below it"
