#!/usr/bin/env python3
"""Times the catalogue file: building it, and loading it at the start of a run.

    bench/catalogue_bench.py [--runs N] [--build BUILD_DIR] [--tunes 53000] [--entries 60000]

The HVSC 43 archive of ../shared/corpus is extracted into a scratch folder
and grown to --tunes tunes with altered copies of its tunes (a changed data
byte and title: a new CRC and a new name each). Commands of one comparison
run alternately, RUNS times each, after one warm-up round; the script prints
every command's median wall time, median CPU time (user + system, less
disturbed by other work on the machine) and peak memory and:

  makecat / scand          building the catalogue file from the tree vs
                           scand over the same tree (target <= 2)
  file scand - builtin     a scand of one small folder with a catalogue file
                           of --entries entries vs the same run with the word
                           builtin (the file is not read): the added time
                           (target <= 30 ms) and the peak (target < 16 MiB)
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from importlib import import_module  # noqa: E402

bench = import_module("run-bench")


def run(cmd, cwd, out_path):
    """bench.run, with the command's CPU time: (wall s, peak KiB, cpu s)."""
    def cpu():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime

    before = cpu()
    wall, peak = bench.run(cmd, cwd, out_path)
    return wall, peak, cpu() - before


def grow_tree(tree, wanted):
    """Adds altered copies of the tree's tunes until it holds `wanted` tunes."""
    tunes = []
    for folder, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                head = f.read(4)
            if head in (b"PSID", b"RSID") and "DEMOS/UNKNOWN" not in path:
                tunes.append(path)
    have = len(tunes)
    copy_no = 0
    while have < wanted:
        copy_no += 1
        for path in tunes:
            if have >= wanted:
                break
            with open(path, "rb") as f:
                data = bytearray(f.read())
            if len(data) < 130:
                continue
            data[-1] ^= copy_no  # a new CRC
            title = bytes(data[22:54]).split(b"\0")[0][:26] + b" v%d" % (copy_no + 1)
            data[22:54] = title.ljust(32, b"\0")
            rel = os.path.relpath(path, tree)
            dest = os.path.join(tree, "ALTERED%d" % copy_no, rel)
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            with open(dest, "wb") as f:
                f.write(data)
            have += 1
    return have


def grow_catalogue(cat, wanted):
    """Adds made-up entries (new CRCs, new names) to a catalogue file until
    it holds `wanted` entries, in catalogue order as a built file has them
    (ASCII letter case folded first, then bytes); the header states the new
    count."""
    with open(cat, "rb") as f:
        lines = f.read().split(b"\n")
    header, entries = lines[0], [l for l in lines[1:] if l]
    crcs = {l[:8] for l in entries}
    n = 0
    while len(entries) < wanted:
        n += 1
        crc = b"%08x" % (zlib.crc32(b"extra %d" % n))
        if crc in crcs:
            continue
        crcs.add(crc)
        entries.append(crc + b" Made-up Tune %d (Bench Composer) (2030 Bench Group)" % n)
    entries.sort(key=lambda e: (e[9:].lower(), e[9:]))
    parts = header.split(b", ", 2)
    header = parts[0] + b", %d entries, " % len(entries) + parts[2]
    with open(cat, "wb") as f:
        f.write(header + b"\n" + b"\n".join(entries) + b"\n")
    return len(entries)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--tunes", type=int, default=53000)
    ap.add_argument("--entries", type=int, default=60000)
    args = ap.parse_args()

    scratch = tempfile.mkdtemp(prefix="tidy-catbench-")
    try:
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release"], check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j2", "--target", "TidyPSID"], check=True,
                       stdout=subprocess.DEVNULL)
        archive = os.path.join(ROOT, "..", "shared", "corpus", "hvsc43.tar.xz")
        if not os.path.exists(archive):
            sys.exit("no corpus at ../shared/corpus")
        subprocess.run(["tar", "-xJf", archive, "-C", scratch], check=True)
        tree = os.path.join(scratch, "C64Music")
        n_tunes = grow_tree(tree, args.tunes)

        prog = os.path.join(scratch, "prog")
        os.makedirs(prog)
        tidy = os.path.join(prog, "TidyPSID")
        shutil.copy2(os.path.join(args.build, "TidyPSID"), tidy)
        cat = os.path.join(prog, "TidyPSID.cat")
        out = os.path.join(scratch, "out.txt")
        small = os.path.join(tree, "MUSICIANS", "H", "Hubbard_Rob")
        if not os.path.isdir(small):
            small = os.path.join(tree, "Hubbard_Rob")

        def clean(folder):
            for name in ("PSIDScan.txt",):
                p = os.path.join(folder, name)
                if os.path.exists(p):
                    os.remove(p)

        def scand():
            clean(tree)
            return run([tidy, "builtin", "scand"], tree, out)

        def makecat():
            return run([tidy, "makecat"], tree, out)

        results = {"makecat": [], "scand": []}
        for round_no in range(args.runs + 1):
            for name, fn in (("makecat", makecat), ("scand", scand)):
                r = fn()
                if round_no > 0:
                    results[name].append(r)
        with open(cat, "rb") as f:
            built_entries = int(f.readline().split(b", ")[1].split()[0])
        n_entries = grow_catalogue(cat, args.entries)

        def with_file():
            clean(small)
            return run([tidy, "scand"], small, out)

        def builtin():
            clean(small)
            return run([tidy, "builtin", "scand"], small, out)

        load_runs = max(args.runs * 4, 20)
        results["file-scand"], results["builtin-scand"] = [], []
        for round_no in range(load_runs + 1):
            for name, fn in (("file-scand", with_file), ("builtin-scand", builtin)):
                r = fn()
                if round_no > 0:
                    results[name].append(r)
        with open(out) as f:
            said = f.read()
        if "Catalogue: " + cat not in said and "Catalogue: built in" not in said:
            sys.exit("the catalogue line is missing from the run's output")

        def med(name):
            return statistics.median(r[0] for r in results[name])

        print(f"tree: {n_tunes} tunes ({built_entries} entries built); catalogue file grown to {n_entries} entries;"
              f" small folder {small}; {args.runs} runs (load: {load_runs})")
        print(f"{'command':<14} {'median s':>9} {'cpu s':>9} {'peak MiB':>9}")
        for name in results:
            peak = max(r[1] for r in results[name]) / 1024
            cpu = statistics.median(r[2] for r in results[name])
            print(f"{name:<14} {med(name):>9.3f} {cpu:>9.3f} {peak:>9.1f}")
        print()

        def paired(a, b, field, fn):
            return statistics.median(fn(x[field], y[field]) for x, y in zip(results[a], results[b]))

        ratio = paired("makecat", "scand", 0, lambda x, y: x / y)
        cpu_ratio = paired("makecat", "scand", 2, lambda x, y: x / y)
        added = paired("file-scand", "builtin-scand", 0, lambda x, y: x - y)
        cpu_added = paired("file-scand", "builtin-scand", 2, lambda x, y: x - y)
        peak = max(r[1] for r in results["file-scand"]) / 1024
        print(f"makecat / scand            {ratio:.2f}   (target <= 2; CPU time {cpu_ratio:.2f})")
        print(f"file scand - builtin scand {added * 1000:.1f} ms   (target <= 30; CPU time {cpu_added * 1000:.1f} ms)")
        print(f"peak with the file         {peak:.1f} MiB (target < 16)")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
