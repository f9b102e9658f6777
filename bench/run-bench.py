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


def copy_files(src, dest):
    # A real copy (not links): rename moves the files it is given.
    shutil.copytree(src, dest)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tree", help="a C64Music folder (default: the extracted corpus)")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    args = ap.parse_args()

    scratch = tempfile.mkdtemp(prefix="tidy-bench-")
    try:
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DTIDY_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j2", "--target", "TidyPSID"], check=True,
                       stdout=subprocess.DEVNULL)
        floor = os.path.join(scratch, "floor")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor.c"), "-lz"], check=True)
        if not shutil.which("rhash"):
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
        print(f"scand / floor            {ratio('scand', 'floor'):.2f}   (target <= 1.5)")
        print(f"scannewd / floor         {ratio('scannewd', 'floor'):.2f}   (target <= 1.5)")
        print(f"scand / rhash            {ratio('scand', 'rhash'):.2f}")
        print(f"floor / rhash            {ratio('floor', 'rhash'):.2f}")
        print(f"listd / floor (flat)     {ratio('listd-flat', 'floor-flat'):.2f}   (target <= 1.5)")
        print(f"rename / listd (30k)     {ratio('rename-30k', 'listd-30k'):.2f}   (target <= 2)")
        peak = max(m for name in ("scand", "scannewd", "listd-flat", "rename-30k") for _, m in results[name]) / 1024
        print(f"peak memory of TidyPSID  {peak:.1f} MiB (target < 16)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
