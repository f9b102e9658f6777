#!/usr/bin/env python3
"""Times TidyPSID against two baselines over the same tune files.

    bench/run-bench.py [--tree C64Music] [--runs N] [--build BUILD_DIR]

Without --tree the HVSC 43 archive of ../shared/corpus is extracted into a
scratch folder. Commands of one comparison run alternately, RUNS times
each, after one warm-up round; the script prints every command's median wall
time and peak memory (the process's own maximum resident set) and the
median ratios:

  scand, scannewd       vs the floor (a walk that reads and CRCs each file)
                        and vs `rhash --crc32 -r`
  listd on a flat copy  vs the floor on the same folder
  rename of a flat copy vs listd on the same folder (the copy is made anew
                        before each rename and is not timed)
  rename of copies      3,000 tunes 20 and 50 times over in one folder vs
                        list on the same folder (every copy after the first
                        goes to PSIDDupes under a numbered name; the files
                        are moved back, untimed, before each rename)

--copies-only runs the copies case alone.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


TIME = shutil.which("time") or ("/usr/bin/time" if os.path.exists("/usr/bin/time") else None)


def run(cmd, cwd, out_path):
    """Runs cmd with stdout to a file; returns (wall seconds, peak KiB).

    The peak is the command's own maximum resident set, read by GNU time
    (the rusage of a child forked from this script would also count the
    script's memory before the exec)."""
    peak_file = out_path + ".peak"
    full = [TIME, "-q", "-f", "%M", "-o", peak_file] + cmd if TIME else cmd
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        proc = subprocess.Popen(full, cwd=cwd, stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"command failed ({status}): {' '.join(cmd)}")
    peak = usage.ru_maxrss
    if TIME:
        with open(peak_file) as f:
            peak = int(f.read().split()[-1])
    return wall, peak


def flat_copy(tree, dest, limit=None):
    """Every .sid file of tree into one folder, names made unique from paths."""
    os.makedirs(dest)
    count = 0
    for folder, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(files):
            if not name.lower().endswith(".sid"):
                continue
            rel = os.path.relpath(os.path.join(folder, name), tree)
            flat = rel.replace(os.sep, "_")
            try:
                os.link(os.path.join(folder, name), os.path.join(dest, flat))
            except OSError:
                shutil.copyfile(os.path.join(folder, name), os.path.join(dest, flat))
            count += 1
            if limit and count >= limit:
                return count
    return count


def copies_folder(source, dest, tunes, times):
    """`tunes` distinct tunes of source (the smallest), each `times` over,
    as real copies in one folder."""
    os.makedirs(dest)
    names = sorted(os.listdir(source), key=lambda n: (os.path.getsize(os.path.join(source, n)), n))[:tunes]
    for i, name in enumerate(names):
        with open(os.path.join(source, name), "rb") as f:
            data = f.read()
        for k in range(times):
            with open(os.path.join(dest, f"t{i:05d}_{k:02d}.sid"), "wb") as f:
                f.write(data)
    return len(names) * times


def gather_back(folder):
    """Moves every file below folder back into it (new names), removing the
    folders and lists a run made."""
    n = 0
    for sub, dirs, files in os.walk(folder, topdown=False):
        for name in files:
            path = os.path.join(sub, name)
            if name.startswith("PSID"):
                os.remove(path)
                continue
            if sub != folder:
                os.rename(path, os.path.join(folder, f"back{n:06d}.sid"))
                n += 1
        if sub != folder:
            os.rmdir(sub)


def copy_files(src, dest):
    # A real copy (not links): rename moves the files it is given.
    shutil.copytree(src, dest)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tree", help="a C64Music folder (default: the extracted corpus)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--copies-only", action="store_true")
    args = ap.parse_args()

    scratch = tempfile.mkdtemp(prefix="tidy-bench-")
    try:
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DTIDY_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j2", "--target", "TidyPSID"], check=True,
                       stdout=subprocess.DEVNULL)
        floor = os.path.join(scratch, "floor")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor.c"), "-lz"], check=True)
        if not shutil.which("rhash") and not args.copies_only:
            sys.exit("rhash is not installed (Debian package rhash)")
        if not TIME:
            print("note: GNU time (Debian package time) not found: peak memory includes this script's")

        tree = args.tree
        if not tree:
            archive = os.path.join(ROOT, "..", "shared", "corpus", "hvsc43.tar.xz")
            if not os.path.exists(archive):
                sys.exit("no --tree given and no corpus at ../shared/corpus")
            subprocess.run(["tar", "-xJf", archive, "-C", scratch], check=True)
            tree = os.path.join(scratch, "C64Music")
        else:
            # Scan modes write PSIDScan.txt into the start folder: work on a copy.
            copy = os.path.join(scratch, "tree")
            shutil.copytree(tree, copy)
            tree = copy

        prog = os.path.join(scratch, "prog")
        os.makedirs(prog)
        tidy = os.path.join(prog, "TidyPSID")
        shutil.copy2(os.path.join(args.build, "TidyPSID"), tidy)
        flat = os.path.join(scratch, "flat")
        n_flat = flat_copy(tree, flat)
        source30k = os.path.join(scratch, "flat30k")
        n_30k = flat_copy(tree, source30k, limit=30000)
        out = os.path.join(scratch, "out.txt")

        def clean(folder):
            for name in ("PSIDScan.txt", "PSIDHave.txt", "PSIDMiss.txt", "PSIDDupesG.txt", "PSIDDupesL.txt"):
                p = os.path.join(folder, name)
                if os.path.exists(p):
                    os.remove(p)
            db = os.path.join(prog, "TidyPSID.db")
            if os.path.exists(db):
                os.remove(db)

        commands = {
            "scand": lambda: (clean(tree), run([tidy, "scand"], tree, out))[1],
            "scannewd": lambda: (clean(tree), run([tidy, "scannewd"], tree, out))[1],
            "rhash": lambda: run(["rhash", "--crc32", "-r", tree], scratch, out),
            "floor": lambda: run([floor, tree], scratch, out),
            "listd-flat": lambda: (clean(flat), run([tidy, "listd"], flat, out))[1],
            "floor-flat": lambda: run([floor, flat], scratch, out),
        }

        def rename_once():
            work = os.path.join(scratch, "rename-work")
            if os.path.exists(work):
                shutil.rmtree(work)
            copy_files(source30k, work)
            clean(work)
            os.sync()  # the copy's write-back is not the rename's cost
            return run([tidy, "rename"], work, out)

        def listd_30k():
            clean(source30k)
            return run([tidy, "listd"], source30k, out)

        commands["rename-30k"] = rename_once
        commands["listd-30k"] = listd_30k

        copies = {}
        for times in (20, 50):
            folder = os.path.join(scratch, f"copies{times}")
            copies[times] = copies_folder(source30k, folder, 3000, times)

            def rename_copies(folder=folder):
                gather_back(folder)
                clean(folder)
                os.sync()
                return run([tidy, "rename"], folder, out)

            def list_copies(folder=folder):
                gather_back(folder)
                clean(folder)
                return run([tidy, "list"], folder, out)

            commands[f"rename-x{times}"] = rename_copies
            commands[f"list-x{times}"] = list_copies
        if args.copies_only:
            commands = {k: v for k, v in commands.items() if k.startswith(("rename-x", "list-x"))}

        results = {name: [] for name in commands}
        for round_no in range(args.runs + 1):
            for name, fn in commands.items():
                r = fn()
                if round_no > 0:
                    results[name].append(r)

        def med(name):
            return statistics.median(w for w, _ in results[name])

        def ratio(a, b):
            return statistics.median(x[0] / y[0] for x, y in zip(results[a], results[b]))

        print(f"tree: {tree} (flat copy {n_flat} tunes, rename folder {n_30k} tunes), {args.runs} runs each")
        print(f"{'command':<12} {'median s':>9} {'peak MiB':>9}")
        for name in commands:
            peak = max(m for _, m in results[name]) / 1024
            print(f"{name:<12} {med(name):>9.3f} {peak:>9.1f}")
        print()
        if not args.copies_only:
            print(f"scand / floor            {ratio('scand', 'floor'):.2f}   (target <= 1.5)")
            print(f"scannewd / floor         {ratio('scannewd', 'floor'):.2f}   (target <= 1.5)")
            print(f"scand / rhash            {ratio('scand', 'rhash'):.2f}")
            print(f"floor / rhash            {ratio('floor', 'rhash'):.2f}")
            print(f"listd / floor (flat)     {ratio('listd-flat', 'floor-flat'):.2f}   (target <= 1.5)")
            print(f"rename / listd (30k)     {ratio('rename-30k', 'listd-30k'):.2f}   (target <= 2)")
        for times in (20, 50):
            print(f"rename / list ({copies[times]} files, 3000 tunes x{times})  "
                  f"{ratio(f'rename-x{times}', f'list-x{times}'):.2f}   (target <= 2)")
        peak = max(m for name in commands for _, m in results[name] if name not in ("rhash", "floor", "floor-flat")) / 1024
        print(f"peak memory of TidyPSID  {peak:.1f} MiB (target < 16)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
