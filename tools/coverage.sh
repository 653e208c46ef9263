#!/usr/bin/env bash
# How much of the game a player's play runs: builds the game and the automatic player with
# clang's coverage instrumentation in a build folder of its own, plays (a headless battle at
# every place and conduit of the universe, every city and cut scene, the galaxy map, the start
# screen, also as a player who put the help text's lines for a window into the settings file,
# a start after a game killed while it saved, a battle as a player who chose the highest
# quality, a brighter gamma and quieter sounds, and one as a player of the lowest quality in
# a small window, starts on damaged installs, the rest of the help text's command line,
# a capture of the cut scene with a screenshot of its last frame, a battle read from the packed
# data archive as an install with kestrune.dat plays it, the automatic player's campaigns from
# the start screen, and the file browser, the film and the city played through their keys),
# merges what every process counted and prints the share of functions run per code folder
# (and a second share without the functions the program never calls itself, which
# tools/coverage-not-called.txt lists with the reason for each) and how many of the script
# library's names ran.
# Only play counts: no test program runs. Needs clang, llvm-profdata and llvm-cov.
# Usage: bash tools/coverage.sh [--seeds N] [--turns T] [--jobs J] [--frames F] [--list] [--keep DIR] [build folder]
#   --seeds, --turns   the automatic player's campaigns (default 24 x 40)
#   --jobs             processes at a time (default 3)
#   --frames           frames of each headless battle (default 600)
#   --list             also print every script library name and every function of the game
#                      that did not run, by file
#   --keep DIR         keep the merged profile, its exports and the logs of the runs in DIR
#   build folder       default build-cov
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seeds=24 turns=40 jobs=3 frames=600 build=build-cov list=0 keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --turns) turns=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --list) list=1; shift ;;
    --keep) keep=$2; shift 2 ;;
    -h|--help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "coverage: unknown option $1" >&2; exit 2 ;;
    *) build=$1; shift ;;
  esac
done
for n in "$seeds" "$turns" "$jobs" "$frames"; do
  [[ "$n" =~ ^[0-9]+$ ]] || { echo "coverage: \"$n\" is not a number" >&2; exit 2; }
done
for tool in clang++ llvm-profdata llvm-cov llvm-cxxfilt python3; do
  command -v "$tool" >/dev/null || { echo "coverage: $tool is not installed" >&2; exit 2; }
done

flags="-fprofile-instr-generate -fcoverage-mapping"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" \
    -DKESTRUNE_TESTS=ON -DKESTRUNE_BENCH=OFF >/dev/null
fi
nice cmake --build "$build" -j "$jobs" --target kestrune autoplay kestrune_pack
build=$(cd "$build" && pwd)

work=$(mktemp -d)
# An interrupted run leaves no game running and no profiles behind.
cleanup() {
  local running
  running=$(jobs -p)
  if [ -n "$running" ]; then kill $running 2>/dev/null || true; fi
  if [ -n "$keep" ] && [ -f "$work/play.profdata" ]; then
    mkdir -p "$keep"
    cp "$work"/*.log "$work"/*.json "$work/play.profdata" "$keep"/ 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
profiles="$work/profiles"
mkdir -p "$profiles"
export LLVM_PROFILE_FILE="$profiles/%p-%m.profraw"
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy

# One headless run of the program with a player's home of its own: name, then arguments
# (the program of the build folder, or the one $program_dir holds).
run_game() {
  local name=$1
  shift
  local home="$work/home/$name"
  mkdir -p "$home/config" "$home/data" "$home/cache"
  (cd "${program_dir:-$build/bin}" && XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    timeout 1200 nice ./kestrune "$@" >"$work/$name.log" 2>&1) || {
    local status=$?
    # A start on damaged data may refuse (status 1), a bad command line too (2); nothing may
    # crash or hang.
    if [ -z "${refusal_ok:-}" ] || [ "$status" -gt 2 ]; then echo "coverage: \"$*\" ended with status $status" >&2; fi
  }
}

# A player whose install got damaged starts the game: a program folder of its own whose files
# link to the build's, but for the program and the one file, which is cut in half, has 64
# bytes in its middle overwritten, or is missing. Name, file (relative to the program
# folder), damage, then the program's arguments.
linked_program() {
  mkdir -p "$1"
  cp -as "$build/bin/." "$1/"
  rm -f "$1/kestrune"
  cp "$build/bin/kestrune" "$1/"
}
damaged_start() {
  local name=$1 file=$2 how=$3
  shift 3
  local dir="$work/damaged/$name"
  [ -f "$build/bin/$file" ] || { echo "coverage: there is no $file to damage" >&2; return; }
  linked_program "$dir"
  rm -f "$dir/$file"
  local size
  size=$(stat -c %s "$build/bin/$file")
  # (The "-early" kinds damage the first thirty-second of the file, for a stream such as the
  # music that a short run does not play to its middle.)
  case "$how" in
    half) head -c $(( size / 2 )) "$build/bin/$file" >"$dir/$file" ;;
    cut-early) head -c $(( size / 32 )) "$build/bin/$file" >"$dir/$file" ;;
    overwritten|overwritten-early)
      cp "$build/bin/$file" "$dir/$file"
      local at=$(( size / 2 ))
      [ "$how" = overwritten ] || at=$(( size / 32 ))
      head -c 64 /dev/zero | tr '\0' '\377' | dd of="$dir/$file" bs=1 seek="$at" conv=notrunc status=none ;;
    missing) ;;
  esac
  refusal_ok=1 program_dir="$dir" start_job run_game "damaged-$name" "$@"
}

# Every planet and moon of the universe's systems (not the suns) is a place a battle opens at.
mapfile -t places < <(awk '
  /^[ \t]*CELESTIAL/ { want = 1; name = ""; next }
  want && /^[ \t]*Name/ { sub(/^[^"]*"/, ""); sub(/".*/, ""); name = $0; next }
  want && /^[ \t]*Type/ { if ($2 != 1 && name != "") print name; want = 0 }
' data/universe/systems/*.system)

t0=$(date +%s)
running=0
start_job() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  "$@" &
}
for place in "${places[@]}"; do
  start_job run_game "place-${place// /_}" "/frames:$frames" "$place"
done
# The conduits (where fleets stand while they travel), the player's cities and the demo's cut
# scene: the command line is the way into them.
mapfile -t conduits < <(sed -n 's/^[ \t]*Name[ \t]*"\([^"]*\)".*/\1/p' data/universe/conduits/*.conduit)
for conduit in "${conduits[@]}"; do
  start_job run_game "conduit-${conduit// /_}" "/frames:$frames" "$conduit"
done
mapfile -t cities < <(awk '
  /^[ \t]*CITY/ { want = 1; next }
  want && /^[ \t]*Name/ { sub(/^[^"]*"/, ""); sub(/".*/, ""); print; want = 0 }
' data/universe/systems/*.system)
for city in "${cities[@]}"; do
  start_job run_game "city-${city// /_}" "/frames:$frames" "$city"
done
for film in data/movies/*.msq; do
  start_job run_game "film-$(basename "$film" .msq)" "/frames:$frames" "movies/$(basename "$film")"
done
start_job run_game starmap "/frames:$frames" starmap
start_job run_game start "/frames:600"
# A player who took the advice of the game's help text and plays in a window of 1024 x 768
# starts with those lines in the settings file.
mkdir -p "$work/home/start-windowed/config/kestrune"
printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Veltrona Games\Dormanthe III Kestrune DEMO\1.00.000]' \
  '"Display_Mode"=dword:00000002' '"Display_Width"=dword:00000400' '"Display_Height"=dword:00000300' \
  >"$work/home/start-windowed/config/kestrune/settings.cfg"
start_job run_game start-windowed "/frames:600"
# A player who chose the highest quality preset, with anisotropic filtering on as well (the
# shadow map is part of it), a brighter gamma and some of the sound quieter, fights a battle.
mkdir -p "$work/home/place-best-Ashmere/config/kestrune"
printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Veltrona Games\Dormanthe III Kestrune DEMO\1.00.000]' \
  '"Display_Preset"=dword:00000003' '"Display_MeshQuality"=dword:00000002' '"Display_TexQuality"=dword:00000002' \
  '"Display_Flags"=dword:ffffffff' '"Display_Gamma"=hex:33,33,93,3f' \
  '"Sound_Levels"=hex:00,00,80,3f,cd,cc,4c,3f,9a,99,19,3f,00,00,80,3f,00,00,80,3f' \
  >"$work/home/place-best-Ashmere/config/kestrune/settings.cfg"
# (A quarter of the frames: the shadow map's pass makes a frame several times as slow on a
# software renderer, and a run that hits the timeout leaves no profile.)
start_job run_game place-best-Ashmere "/frames:$(( frames / 4 ))" Ashmere
# And one on a small machine: the lowest preset (every quality switch off, the coarsest meshes
# and textures) in a window of 800 x 600.
mkdir -p "$work/home/place-least-Ashmere/config/kestrune"
printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Veltrona Games\Dormanthe III Kestrune DEMO\1.00.000]' \
  '"Display_Mode"=dword:00000002' '"Display_Width"=dword:00000320' '"Display_Height"=dword:00000258' \
  '"Display_Preset"=dword:00000000' '"Display_MeshQuality"=dword:00000000' '"Display_TexQuality"=dword:00000000' \
  '"Display_Flags"=dword:00000000' \
  >"$work/home/place-least-Ashmere/config/kestrune/settings.cfg"
start_job run_game place-least-Ashmere "/frames:$frames" Ashmere
# The help text's capture switches: the cut scene filmed a picture per frame into the player's
# movies folder (/s), and a screenshot of the last frame (/shot).
start_job run_game capture-film /s /shot /frames:24 movies/demo.msq
# An install that ships its data packed reads it from kestrune.dat beside the program: the
# program beside an archive of the build's data, in a folder of its own.
mkdir -p "$work/packed"
cp "$build/bin/kestrune" "$work/packed/"
# (The packer is no play: what it counts is kept out of the profiles.)
LLVM_PROFILE_FILE="$work/pack.profraw" "$build/bin/kestrune_pack" "$work/packed/kestrune.dat" "$build/bin" kestrune \
  -x save -x screenshots >"$work/pack.log" 2>&1 ||
  echo "coverage: the data could not be packed: $(tail -n 1 "$work/pack.log")" >&2
program_dir="$work/packed" start_job run_game packed-Ashmere "/frames:$frames" Ashmere
# Damaged installs: each start meets one damaged file of a kind (a screen's GUI file, a
# script, a rule machine, the texts, the named constants, a texture, a mesh, the music, a
# sound, a mission), and a player whose settings file holds lines the game cannot read.
damaged_start gui-half gui/Startscrn.gui half /frames:120
damaged_start texts-half universe/texts/texts.ini half /frames:120
damaged_start consts-overwritten universe/consts.ini overwritten /frames:120
damaged_start script-overwritten universe/scripts/packwatch.script overwritten /frames:120 Ashmere
damaged_start machine-half universe/scripts/alert.machine half /frames:120 Ashmere
damaged_start mission-overwritten universe/missions/ashmere.ini overwritten /frames:120
damaged_start mission-half universe/missions/tallowkeep.ini half /frames:120
damaged_start texture-half textures/misc/cursors.tex half /frames:120
damaged_start mesh-half meshes/ships/frigate.msh half /frames:120 Ashmere
damaged_start music-overwritten music/still_water.mp3 overwritten-early /frames:600
damaged_start music-cut music/still_water.mp3 cut-early /frames:600
mkdir -p "$work/home/damaged-settings/config/kestrune"
printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Veltrona Games\Dormanthe III Kestrune DEMO\1.00.000]' \
  '"Display_Width"=dword:00000400' '"Display_Height"=dword:300' '"Display_Gamma"=hex:00,00,zz,3f' \
  '"Sound_Levels"=hex:00,00,80' 'Display_Mode=2' '"Sound_Enabled"=string:on' \
  >"$work/home/damaged-settings/config/kestrune/settings.cfg"
start_job run_game damaged-settings /frames:120
# A player whose earlier game was killed while it saved (its unfinished temporary is left in
# the save folder; the program that wrote it has ended) starts again, while another copy of the
# game, still running, writes its own (this script's process stands in for that copy): the first
# goes, the second stays.
stale="$work/home/start-after-killed-save/data/kestrune/save"
mkdir -p "$stale"
true & ended=$!
wait "$ended" || true
printf 'unfinished' >"$stale/campaign.sav.$ended.tmp"
printf 'being written' >"$stale/campaign.sav.$$.tmp"
start_job run_game start-after-killed-save /frames:120
# And one who edited the settings by hand past what the options screen offers.
mkdir -p "$work/home/settings-out-of-range/config/kestrune"
printf '%s\n' '[HKEY_LOCAL_MACHINE\Software\Veltrona Games\Dormanthe III Kestrune DEMO\1.00.000]' \
  '"Display_Mode"=dword:00000007' '"Display_Width"=dword:00000010' '"Display_Gamma"=hex:00,00,20,41' \
  '"Sound_Levels"=hex:00,00,00,40,00,00,80,bf,00,00,c0,7f,00,00,80,3f,00,00,80,3f' \
  >"$work/home/settings-out-of-range/config/kestrune/settings.cfg"
start_job run_game settings-out-of-range /frames:120
# The rest of the command line as the help text gives it: the help, the version, a switch the
# game does not know, /c before an argument, the log on stderr, the data in a folder of its
# own (as the installed launcher starts it), and the text identifier header written beside
# the program's folder.
refusal_ok=1 start_job run_game cli-help --help
refusal_ok=1 start_job run_game cli-version --version
refusal_ok=1 start_job run_game cli-unknown /frames:60 /fast Ashmere
start_job run_game cli-c /c /frames:120 Ashmere
start_job run_game cli-log /log /frames:$frames Ashmere
mkdir -p "$work/launcher"
cp "$build/bin/kestrune" "$work/launcher/"
program_dir="$work/launcher" start_job run_game cli-data "--data=$build/bin" /frames:120 Ashmere
linked_program "$work/txtlist/bin"
mkdir -p "$work/txtlist/vc/_game"
program_dir="$work/txtlist/bin" start_job run_game cli-txtlist txtlist
wait
echo "coverage: ${#places[@]} places, ${#conduits[@]} conduits, ${#cities[@]} cities, the cut scenes, the galaxy map, the start screen, a capture and a battle from the packed data played in $(( $(date +%s) - t0 )) s"

t0=$(date +%s)
home="$work/home/autoplay"
mkdir -p "$home/config" "$home/data" "$home/cache"
(cd "$build/bin" && XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  nice ../tests/autoplay --from 1 --seeds "$seeds" --turns "$turns" --jobs "$jobs" >"$work/autoplay.log" 2>&1) ||
  echo "coverage: the automatic player reported failures (they do not stop the count)" >&2
sed -n '/^seeds [0-9]* to/,/^failures by invariant/p' "$work/autoplay.log" >&2 || true
echo "coverage: $seeds campaigns of $turns turns played in $(( $(date +%s) - t0 )) s"

# The file browser, the film and the city, started from the command line as a player does and
# played through their keys and the mouse.
home="$work/home/views"
mkdir -p "$home/config" "$home/data" "$home/cache"
(cd "$build/bin" && XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  nice ../tests/autoplay --views >"$work/views.log" 2>&1) ||
  echo "coverage: the file browser, the film or the city did not answer as they should: $(tail -n 3 "$work/views.log")" >&2

llvm-profdata merge -sparse "$profiles"/*.profraw -o "$work/play.profdata"
llvm-cov export -summary-only -instr-profile="$work/play.profdata" "$build/bin/kestrune" \
  -object "$build/tests/autoplay" >"$work/summary.json"
llvm-profdata show --all-functions "$work/play.profdata" >"$work/functions.txt"
# (Every function with its count: the list of what did not run, and the second column.)
llvm-cov export -skip-expansions -instr-profile="$work/play.profdata" "$build/bin/kestrune" \
  -object "$build/tests/autoplay" >"$work/full.json"

python3 - "$root" "$work" "$list" "$root/tools/coverage-not-called.txt" <<'EOF'
import json, os, re, subprocess, sys
root, work, want_list, not_called_file = sys.argv[1], sys.argv[2], sys.argv[3] == "1", sys.argv[4]
folders = ["platform", "engine", "script", "effects", "strategy", "tactics", "ai", "gui", "screens", "_game", "scriptlib"]
data = json.load(open(os.path.join(work, "summary.json")))
totals = {f: [0, 0] for f in folders}
for export in data["data"]:
    for entry in export["files"]:
        rel = os.path.relpath(entry["filename"], root)
        top = rel.split(os.sep)[0]
        if top in totals:
            fn = entry["summary"]["functions"]
            totals[top][0] += fn["covered"]
            totals[top][1] += fn["count"]

# Every function of the game once (template instantiations make one function, run when any of
# them ran, as llvm-cov counts them), with its file and its name as the list shows it.
full = json.load(open(os.path.join(work, "full.json")))
groups = {}
for export in full["data"]:
    for fn in export["functions"]:
        if not fn["filenames"] or not fn["regions"]:
            continue
        rel = os.path.relpath(fn["filenames"][0], root)
        if rel.split(os.sep)[0] not in totals:
            continue
        start = next((r for r in fn["regions"] if r[5] == 0), fn["regions"][0])
        key = (rel, start[0], start[1])
        g = groups.setdefault(key, {"count": 0, "names": []})
        g["count"] += fn["count"]
        g["names"].append(fn["name"].split(":", 1)[-1])
mangled = sorted({n for g in groups.values() for n in g["names"]})
pretty = dict(zip(mangled, subprocess.run(["llvm-cxxfilt"], input="\n".join(mangled), capture_output=True,
                                          text=True).stdout.splitlines()))

# The functions the game has but never calls itself (tools/coverage-not-called.txt): left out
# of the second column, so that it tells how much of what the program can run a player's play
# runs.
rules = []
reason = None
for number, line in enumerate(open(not_called_file, encoding="utf-8"), 1):
    line = line.rstrip("\n")
    if line.startswith("## "):
        reason = line[3:].strip()
        continue
    if not line.strip() or line.startswith("#"):
        continue
    m = re.match(r"(\S+):\s+(.+)$", line)
    if not m or reason is None:
        sys.exit("coverage: %s:%d: not \"file: name\" under a \"## reason\" line" % (not_called_file, number))
    rules.append([m.group(1), re.compile(m.group(2)), reason, number, 0])
left_out = {f: [0, 0] for f in folders}
ran_anyway = []
for key, g in groups.items():
    names = [pretty.get(n, n) for n in g["names"]]
    for rule in rules:
        if rule[0] == key[0] and any(rule[1].search(n) for n in names):
            rule[4] += 1
            if g["count"] > 0:
                ran_anyway.append("%s: %s" % (key[0], names[0]))
            else:
                left_out[key[0].split(os.sep)[0]][1] += 1
            break
for file, pattern, _, number, matched in rules:
    if not matched:
        print("coverage: %s:%d matches no function (%s: %s)" % (os.path.basename(not_called_file), number, file,
                                                             pattern.pattern), file=sys.stderr)
for name in ran_anyway:
    print("coverage: %s is listed as never called but ran: it stays in the count" % name, file=sys.stderr)

def share(run, count):
    return 100.0 * run / count if count else 0.0
print("%-10s %9s %9s %7s %9s %7s" % ("folder", "functions", "run", "share", "callable", "share"))
all_run = all_count = all_out = 0
for f in folders:
    run, count = totals[f]
    out = left_out[f][1]
    all_run += run
    all_count += count
    all_out += out
    print("%-10s %9d %9d %6.1f%% %9d %6.1f%%" % (f, count, run, share(run, count), count - out, share(run, count - out)))
print("%-10s %9d %9d %6.1f%% %9d %6.1f%%" % ("all", all_count, all_run, share(all_run, all_count), all_count - all_out,
                                              share(all_run, all_count - all_out)))
print("(callable: without the %d functions tools/coverage-not-called.txt lists as never called by the program)" % all_out)

# The script library's names: a name ran when the Evaluate of any of its built-ins ran.
classes = {}
for name in sorted(os.listdir(os.path.join(root, "scriptlib"))):
    if name.endswith(".cpp"):
        text = open(os.path.join(root, "scriptlib", name), encoding="latin-1").read()
        for cls, script_name in re.findall(r'SCRIPT_BUILTIN\((\w+),\s*"([^"]+)"', text):
            classes[cls] = script_name.lower()
counts = {}
current = None
for line in open(os.path.join(work, "functions.txt"), encoding="latin-1"):
    m = re.match(r"  (\S+):$", line)
    if m:
        current = m.group(1)
        continue
    m = re.match(r"\s+Function count: (\d+)", line)
    if m and current:
        e = re.search(r"(\d+)(SF\w+?)8EvaluateEP8ExprNodeP12ScriptObject", current)
        if e:
            cls = e.group(2)[: int(e.group(1))]
            counts[cls] = counts.get(cls, 0) + int(m.group(1))
        current = None
names = sorted(set(classes.values()))
run = sorted({classes[c] for c, n in counts.items() if n > 0 and c in classes})
print("script library: %d of %d names run in play" % (len(run), len(names)))
if want_list:
    print("names not run: " + " ".join(n for n in names if n not in run))
    print("functions not run, by file (template instantiations once; [not called] marks the listed ones):")
    listed = set()
    for key, g in groups.items():
        names_of = [pretty.get(n, n) for n in g["names"]]
        if any(r[0] == key[0] and any(r[1].search(n) for n in names_of) for r in rules):
            listed.add(key)
    shown = set()
    for key in sorted(groups):
        g = groups[key]
        if g["count"] > 0:
            continue
        for n in sorted(pretty.get(m, m) for m in g["names"]):
            if (key[0], n) not in shown:
                shown.add((key[0], n))
                print("  %s: %s%s" % (key[0], n, " [not called]" if key in listed else ""))
EOF
