#!/usr/bin/env python3
"""The damaged-data sweep (tools/damaged-data.sh runs it): every data file the build staged
(bin/datafiles.txt) is deleted, cut in half, or has 64 bytes in its middle overwritten, and the
program is started on that data, headless, to the start screen and to the battle at Ashmere.
Each start must either refuse with its one line naming the damaged file (or, for a file that is
missing, the folder, what is missing and the file that asks for it), or start and name the
damage on stderr; a start that is silent, a refusal that names another file, a crash and a hang
are faults. A file the start does not read (the undamaged start's system calls say which it
opens) may be overwritten without a word: nothing of it reaches the game.

Files the undamaged start does not open are damaged a dozen at a time (their names come from
the check of the staged files at start-up, which names that many); a batch whose start does
anything else than name each of its files is run again a file at a time.

Usage: damaged-data.py [build folder]
  KESTRUNE_DAMAGE_JOBS   starts run at a time (default: the number of cores)
  KESTRUNE_DAMAGE_ONLY   a regular expression: only the files whose path it finds
Exits 1 when a start is silent about its damage, a refusal names another file, or a start
crashes or hangs."""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

SCENARIOS = [
    ("start screen", ["/frames:8"]),
    ("battle", ["/frames:8", "Ashmere"]),
]
DAMAGES = ["deleted", "halved", "overwritten"]
BATCH = 12  # the start-up check names at most this many files one by one
TIMEOUT = 180


def read_list(bin_dir):
    path = os.path.join(bin_dir, "datafiles.txt")
    files = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("//"):
                continue
            size, _crc, name = line.split(" ", 2)
            files.append((name, int(size)))
    return files


def damage_bytes(data, kind, name):
    if kind == "halved":
        return data[: len(data) // 2]
    # 64 bytes in the middle, each a value of its own drawn from the file's name: the same
    # bytes on every sweep.
    seed = sum(name.encode()) or 1
    n = min(64, len(data))
    start = max(0, len(data) // 2 - n // 2)
    noise = bytearray()
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        b = (x >> 16) & 0xFF
        if b == data[start + i]:
            b ^= 0x5A
        noise.append(b)
    return data[:start] + bytes(noise) + data[start + n :]


def make_folder(bin_dir, work, files, program):
    """A program folder whose data links to the build's, except the given files: {path: bytes
    or None for deleted}. The program is a link to the sweep's own copy (a build that runs
    meanwhile may replace the build's)."""
    os.makedirs(work)
    os.link(program, os.path.join(work, "kestrune"))
    # The folders on the way to a damaged file are real; everything else links to the build.
    real = set()
    for name in files:
        parts = name.split("/")
        for i in range(1, len(parts)):
            real.add("/".join(parts[:i]))

    def fill(rel):
        src = os.path.join(bin_dir, rel) if rel else bin_dir
        for entry in sorted(os.listdir(src)):
            r = f"{rel}/{entry}" if rel else entry
            if not rel and (entry == "kestrune" or entry.endswith(".dat") or not (
                    os.path.isdir(os.path.join(src, entry)) or entry == "datafiles.txt")):
                continue
            if r in real:
                os.makedirs(os.path.join(work, r))
                fill(r)
            elif r in files:
                if files[r] is not None:
                    with open(os.path.join(work, r), "wb") as f:
                        f.write(files[r])
            else:
                os.symlink(os.path.join(src, entry), os.path.join(work, r))

    fill("")


def run(bin_dir, scratch, tag, args, files, cache, trace=False):
    work = os.path.join(scratch, tag)
    make_folder(bin_dir, work, files, os.path.join(scratch, "kestrune"))
    home = os.path.join(work, ".home")
    os.makedirs(home)
    if cache:
        shutil.copytree(cache, os.path.join(home, "cache"))
    env = dict(os.environ)
    # One rendering thread a start: the starts run side by side, and llvmpipe would otherwise
    # start as many threads as there are cores in each.
    env.update(SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="dummy", XDG_CONFIG_HOME=home + "/config",
               XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache", LP_NUM_THREADS="1")
    cmd = ["./kestrune"] + args
    if trace:
        cmd = ["strace", "-f", "-qq", "-e", "trace=openat,open", "-o", os.path.join(scratch, tag + ".trace")] + cmd
    try:
        p = subprocess.run(["nice"] + cmd, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=TIMEOUT)
        status, err = p.returncode, p.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        status, err = "hang", (e.stderr or b"").decode("utf-8", "replace")
    opened = set()
    if trace:
        with open(os.path.join(scratch, tag + ".trace"), errors="replace") as f:
            for line in f:
                m = re.search(r'open(?:at)?\([^"]*"([^"]+)"', line)
                if m and "ENOENT" not in line:
                    p = m.group(1)
                    if p.startswith(work + "/"):
                        p = p[len(work) + 1:]
                    elif p.startswith("/"):
                        continue
                    opened.add(os.path.normpath(p))
    if not trace:
        shutil.rmtree(work, ignore_errors=True)
    return status, err, opened


def mentions(text, name):
    return name.lower() in text.lower().replace("\\", "/")


def classify(name, kind, status, err, opened):
    """One damaged file's outcome: (category, fault?)."""
    lines = [l for l in err.splitlines() if l.strip()]
    if status == "hang":
        return "hang", True
    if status == "not started":
        return "crash", True
    if status != 0 and status != 1:
        return "crash", True
    if status == 1:
        refusal = lines[-1] if lines else ""
        if mentions(refusal, name):
            return "refused, names the file", False
        folder = name.rsplit("/", 1)[0] + "/"
        if kind == "deleted" and mentions(refusal, folder) and ("names it" in refusal or "do not resolve in" in refusal):
            return "refused, names what is missing", False
        return "refused, names another file", True
    if any(mentions(l, name) for l in lines):
        return "started, names the damage", False
    if kind == "overwritten" and name not in opened:
        return "started, file not read", False
    return "started SILENT", True


CATEGORIES = ["refused, names the file", "refused, names what is missing", "refused, names another file",
              "started, names the damage", "started, file not read", "started SILENT", "crash", "hang"]
FAULTS = {"refused, names another file", "started SILENT", "crash", "hang"}


def main():
    src = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(src, "build"))
    bin_dir = os.path.join(build, "bin")
    if not os.path.exists(os.path.join(bin_dir, "datafiles.txt")):
        print(f"{bin_dir} holds no datafiles.txt: build the game first", file=sys.stderr)
        return 2
    if not shutil.which("strace"):
        print("strace is missing: bash tools/install-deps.sh --dev", file=sys.stderr)
        return 2
    jobs = int(os.environ.get("KESTRUNE_DAMAGE_JOBS", os.cpu_count() or 1))
    only = os.environ.get("KESTRUNE_DAMAGE_ONLY")
    files = read_list(bin_dir)
    if only:
        files = [f for f in files if re.search(only, f[0])]
    scratch = tempfile.mkdtemp(prefix="damaged-data-", dir=build)
    shutil.copy2(os.path.join(bin_dir, "kestrune"), os.path.join(scratch, "kestrune"))
    originals = {}
    for name, _ in files:
        with open(os.path.join(bin_dir, name), "rb") as f:
            originals[name] = f.read()

    results = {}  # (scenario, kind, name) -> (category, fault, status, last line)
    status_total = 0
    try:
        for scenario, args in SCENARIOS:
            # The undamaged start: what it opens, and the caches every damaged start begins with.
            tag = re.sub(r"\W", "_", scenario)
            status, err, opened = run(bin_dir, scratch, "clean-" + tag, args, {}, None, trace=True)
            if status != 0 or err.strip():
                print(f"the undamaged {scenario} does not start cleanly (status {status}):\n{err}", file=sys.stderr)
                return 2
            cache = os.path.join(scratch, "cache-" + tag)
            shutil.copytree(os.path.join(scratch, "clean-" + tag, ".home", "cache"), cache)
            read = [n for n, _ in files if n in opened]
            unread = [n for n, _ in files if n not in opened]
            print(f"{scenario}: {len(read)} of {len(files)} staged files opened by the undamaged start", flush=True)

            tasks = []
            for kind in DAMAGES:
                for name in read:
                    tasks.append((kind, [name]))
                for i in range(0, len(unread), BATCH):
                    tasks.append((kind, unread[i:i + BATCH]))

            def job(index, kind, names):
                damaged = {n: (None if kind == "deleted" else damage_bytes(originals[n], kind, n)) for n in names}
                try:
                    st, er, _ = run(bin_dir, scratch, f"{tag}-{index}", args, damaged, cache)
                    # A battle goes a little differently each time: a file the undamaged start
                    # opened may stay closed in this one. A silent start is run again, watched,
                    # to tell whether it opened the file at all.
                    if kind == "overwritten" and len(names) == 1 and classify(names[0], kind, st, er, opened)[1]:
                        st, er, seen = run(bin_dir, scratch, f"{tag}-{index}-watched", args, damaged, cache, trace=True)
                        if names[0] not in seen and classify(names[0], kind, st, er, set())[0] == "started, file not read":
                            return kind, names, st, er, set()
                except OSError as e:  # the start could not be set up: say so, as a fault
                    st, er = "not started", f"the sweep could not set up the start: {e}"
                return kind, names, st, er, opened

            def record(kind, names, st, er, seen):
                for n in names:
                    cat, fault = classify(n, kind, st, er, seen)
                    last = [l for l in er.splitlines() if l.strip()]
                    results[(scenario, kind, n)] = (cat, fault, st, last[-1] if last else "")

            with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
                futures = [pool.submit(job, i, k, n) for i, (k, n) in enumerate(tasks)]
                retry = []
                done = 0
                for fut in concurrent.futures.as_completed(futures):
                    kind, names, st, er, seen = fut.result()
                    done += 1
                    if len(names) > 1:
                        cats = [classify(n, kind, st, er, opened) for n in names]
                        if any(c[1] for c in cats) or st != 0:
                            retry.append((kind, names))
                            continue
                    record(kind, names, st, er, seen)
                    if done % 100 == 0:
                        print(f"  {scenario}: {done} of {len(tasks)} starts", flush=True)
                base = len(tasks)
                futures = [pool.submit(job, base + i, k, [n]) for i, (k, ns) in enumerate(retry) for n in ns]
                for fut in concurrent.futures.as_completed(futures):
                    record(*fut.result())
            for kind in DAMAGES:
                rows = [v for (sc, k, _n), v in results.items() if sc == scenario and k == kind]
                print(f"  {scenario}, {kind}: " + ", ".join(
                    f"{c} {sum(1 for r in rows if r[0] == c)}" for c in CATEGORIES), flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    # The table: starts by outcome, for each scenario and damage.
    short = ["names file", "names missing", "OTHER FILE", "start named", "not read", "SILENT", "CRASH", "HANG"]
    head = f"{'start':<13} {'damage':<12} {'files':>5} " + " ".join(f"{s:>13}" for s in short)
    print()
    print(head)
    print("-" * len(head))
    faults = []
    for scenario, _ in SCENARIOS:
        for kind in DAMAGES:
            rows = [v for (s, k, _n), v in results.items() if s == scenario and k == kind]
            counts = [sum(1 for r in rows if r[0] == c) for c in CATEGORIES]
            print(f"{scenario:<13} {kind:<12} {len(rows):>5} " + " ".join(f"{c:>13}" for c in counts))
    print()
    print("names file: refused with one line naming the damaged file; names missing: refused naming the folder, "
          "what is missing and the file that asks for it; start named: started, naming the damage on stderr; "
          "not read: started, the start never opens the file")
    for (scenario, kind, name), (cat, fault, st, last) in sorted(results.items()):
        if fault:
            faults.append(f"  {scenario}, {name} {kind}: {cat} (status {st}): {last}")
    if faults:
        print(f"\n{len(faults)} faults:")
        print("\n".join(faults))
        status_total = 1
    else:
        print("\nno faults: every damaged start refused naming its file or started naming the damage")
    return status_total


if __name__ == "__main__":
    sys.exit(main())
