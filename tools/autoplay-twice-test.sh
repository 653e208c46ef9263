#!/usr/bin/env bash
# The comparison of tools/autoplay.sh --twice, on a stand-in for the automatic player in a
# build folder of its own: two plays with the same trails pass; a seed whose second play takes
# another step fails, and the report names the seed, the last step both took and where each
# went next; a seed whose second trail stops short fails too; the other seeds pass.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/autoplay-twice-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/bin" "$work/build/tests"
# The stand-in: each seed notes three steps on stderr as the player does; its table on stdout.
# STAND_IN_PARTS=<seed>:<how> makes the second play of that seed part from the first.
cat > "$work/build/tests/autoplay" <<'EOF'
#!/usr/bin/env bash
from=1 seeds=1
while [ $# -gt 0 ]; do
  case "$1" in
    --from) from=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    *) shift ;;
  esac
done
count=../plays
play=$(( $(cat "$count" 2>/dev/null || echo 0) + 1 ))
echo "$play" > "$count"
for (( s = from; s < from + seeds; s++ )); do
  echo "seed $s: 1 [2100] click past the slides" >&2
  case "${STAND_IN_PARTS:-}:$play" in
    "$s:other:2") echo "seed $s: 2 [2100] menu: Options" >&2 ;;
    "$s:short:2") continue ;;
    *) echo "seed $s: 2 [2100] End Turn in 2100" >&2 ;;
  esac
  echo "seed $s: 3 [2101] Esc: the menu" >&2
  echo "seed $s: 1 turns, 3 steps, 0 failures" >&2
done
echo "the table"
EOF
chmod +x "$work/build/tests/autoplay"

fail() { echo "autoplay-twice-test: $*" >&2; exit 1; }
run() { rm -f "$work/build/plays"; bash tools/autoplay.sh --twice --from 4 --seeds 3 --jobs 1 "$work/build" > "$work/out" 2>&1; }

run || fail "two plays alike failed: $(cat "$work/out")"
grep -q "^the table$" "$work/out" || fail "the first play's table is not shown"
grep -q "twice: 3 of 3 seeds played the same both times" "$work/out" || fail "the agreement is not counted: $(cat "$work/out")"
grep -q "\[2100\] End Turn" "$work/out" && fail "the trail shows without --verbose"

! STAND_IN_PARTS=5:other run || fail "a seed that parts passed: $(cat "$work/out")"
grep -q "seed 5 plays differently the second time, from line 2 of its trail" "$work/out" || fail "no report of seed 5: $(cat "$work/out")"
grep -q "both:   1 \[2100\] click past the slides" "$work/out" || fail "the last step alike is not named"
grep -q "first:  2 \[2100\] End Turn in 2100" "$work/out" || fail "the first play's step is not named"
grep -q "second: 2 \[2100\] menu: Options" "$work/out" || fail "the second play's step is not named"
grep -q "twice: 2 of 3 seeds played the same both times" "$work/out" || fail "the other seeds do not pass: $(cat "$work/out")"
grep -q "seed [46] plays differently" "$work/out" && fail "a seed that played alike is reported"

! STAND_IN_PARTS=6:short run || fail "a seed whose second trail stops short passed: $(cat "$work/out")"
grep -q "seed 6 plays differently the second time, from line 2 of its trail" "$work/out" || fail "no report of seed 6 where its second trail ends: $(cat "$work/out")"
echo "autoplay-twice-test: passed"
