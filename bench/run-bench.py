#!/usr/bin/env python3
"""Times TidyPSID against two baselines over the same tune files.

    bench/run-bench.py [--tree C64Music] [--tunes 50000] [--runs N] [--build BUILD_DIR]
                       [--old PROGRAM] [--copies-only] [--no-cold] [--depth 20000]

Without --tree the HVSC 43 archive (TIDY_CORPUS: the archive or a folder
holding it; default ../shared/corpus) is extracted into a scratch folder;
either tree is made up to --tunes tunes with copies of its own tunes in a
folder "Copy" beside it (real copies, so that a cold read reads them from
the disk). Commands of one comparison run alternately, RUNS
times each, after one warm-up round. The script prints every command's
median CPU time (user + system, the figure least disturbed by other work on
a shared machine), median wall time and peak memory (the process's own
maximum resident set), then the medians of the ratios taken run by run:

  scand, scannewd       vs the floor (a walk that stats, opens, reads once,
                        CRCs and closes each file, bench/floor.c), warm
                        cache; `rhash --crc32 -r` and `cksum` where installed
  makecat               vs scand over the same tree
  listd on a flat copy  vs the floor on the same folder
  listd remembered      listd of the tree with the records of a listd of
                        the large folder (200,000 places elsewhere) vs
                        listd of the tree with no records
  rename of a flat copy vs list on the same folder (the copy is made anew
                        before each rename and is not timed), and vs list
                        plus the bare moves of the same files (bench/renames.c:
                        one no-replace rename a file into a sub-folder)
  undo of that rename   vs the bare moves back (bench/renames.c --back)
  rename of copies      3,000 tunes 20 and 50 times over in one folder vs
                        list on the same folder (every copy after the first
                        goes to PSIDDupes under a numbered name; the files
                        are moved back, untimed, before each rename)
  cold cache            scand vs the floor, each run after the tree's files
                        were dropped from the page cache (wall time)
  deep tree             scand of a tree nested --depth folders deep holding
                        3 tunes, and of one half as deep: time and memory
                        must grow linearly (the headings name every folder
                        by its whole path: the output grows with the square
                        of the depth)
  large folder          scand and listd of one folder of 4 names for each
                        tune of the flat copy (hard links, 200,000 names for
                        50,000 tunes), and once a rename of a copy of it:
                        the peak memory

then once each, for its peak memory: every mode (scan, scand, scannew,
scannewd, list, listd, the audits and makecat over the tree; rename, move,
inplace, rename dirs, moveit and undo over the rename folder), scand of a
solid 7z of 10,000 tunes (where 7zz is installed) and `tidyarc extract` of
a 100 MB member of a ZIP; and the system calls a tune of scand, scannewd, makecat, the floor, rhash,
list and rename of the rename folder (`strace -c -f`, one run each).
At the default size (50,000 tunes, 3 runs) a full run takes about 8
minutes on 2 cores left to it; 5 runs took 24 minutes on a machine shared
with other work.

--old PROGRAM times an earlier build of TidyPSID beside this one (scand,
listd, rename and undo, alternating with the same commands of this build)
and prints the ratios new / old.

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


def run_cpu(cmd, cwd, out_path):
    """Runs cmd with stdout to out_path; returns (wall s, peak KiB, cpu s).

    The peak is the command's own maximum resident set, read by GNU time
    (the rusage of a child forked from this script would also count the
    script's memory before the exec); the CPU time is that of the command
    and whatever it waited for."""
    peak_file = os.path.join(tempfile.gettempdir(), f"tidy-bench-peak-{os.getpid()}")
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
        os.remove(peak_file)
    return wall, peak, usage.ru_utime + usage.ru_stime


def run(cmd, cwd, out_path):
    """run_cpu without the CPU time: (wall s, peak KiB)."""
    wall, peak, _ = run_cpu(cmd, cwd, out_path)
    return wall, peak


def sid_files(tree):
    found = []
    for folder, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith(".sid"):
                found.append(os.path.join(folder, name))
    return found


def make_up_tree(top, tunes):
    """Copies tunes of top/C64Music into top/Copy (same relative paths)
    until the tree holds `tunes` tunes; returns the count."""
    source = os.path.join(top, "C64Music")
    have = sid_files(source)
    for path in have[:max(0, tunes - len(have))]:
        dest = os.path.join(top, "Copy", os.path.relpath(path, source))
        os.makedirs(os.path.dirname(dest), exist_ok=True)
        shutil.copyfile(path, dest)
    return len(sid_files(top))


def flat_copy(tree, dest, limit=None):
    """Every .sid file of tree into one folder, names made unique from paths."""
    os.makedirs(dest)
    count = 0
    for path in sid_files(tree):
        flat = os.path.relpath(path, tree).replace(os.sep, "_")
        try:
            os.link(path, os.path.join(dest, flat))
        except OSError:
            shutil.copyfile(path, os.path.join(dest, flat))
        count += 1
        if limit and count >= limit:
            break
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


def deep_tree(dest, depth, tunes):
    """A chain of `depth` folders named "d" holding three tunes: at the top,
    half way and at the bottom. Made level by level (no path to the bottom
    is short enough for the system)."""
    datas = []
    for path in tunes[:3]:
        with open(path, "rb") as f:
            datas.append(f.read())
    os.makedirs(dest)
    here = os.getcwd()
    try:
        os.chdir(dest)
        with open("top.sid", "wb") as f:
            f.write(datas[0])
        for level in range(depth):
            os.mkdir("d")
            os.chdir("d")
            if level == depth // 2:
                with open("mid.sid", "wb") as f:
                    f.write(datas[1])
        with open("bottom.sid", "wb") as f:
            f.write(datas[2])
    finally:
        os.chdir(here)


def remove_deep(folder):
    """shutil.rmtree of a tree deeper than any path: level by level."""
    here = os.getcwd()
    depth = 0
    os.chdir(folder)
    while os.path.isdir("d"):
        os.chdir("d")
        depth += 1
    for _ in range(depth):
        for name in os.listdir("."):
            if name != "d":
                os.remove(name)
        os.chdir("..")
        if os.path.isdir("d"):
            os.rmdir("d")
    os.chdir(here)
    shutil.rmtree(folder)


def drop_from_cache(tree):
    """Drops the tree's files from the page cache (this tree only: the
    machine's other work keeps its cache)."""
    for folder, _, files in os.walk(tree):
        for name in files:
            try:
                fd = os.open(os.path.join(folder, name), os.O_RDONLY | os.O_NOFOLLOW)
            except OSError:
                continue
            try:
                os.fsync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)


def syscall_count(cmd, cwd):
    """Total system calls of one run (strace -c -f), or None without strace."""
    if not shutil.which("strace"):
        return None
    summary = os.path.join(cwd, "..", "strace.txt")
    subprocess.run(["strace", "-c", "-f", "-o", summary] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    with open(summary) as f:
        for line in f:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    return None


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


RECORDS = ("TidyPSID.db", "TidyPSID.db.log", "TidyPSID.db.places", "TidyPSID.cat")


def make_big_zip(path, size):
    """A ZIP of one deflated member, big.bin, of `size` bytes that deflate
    packs to about half (so the reader inflates for real)."""
    import random
    import zipfile
    rng = random.Random(1)
    block = bytes(rng.getrandbits(8) for _ in range(1 << 16))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open("big.bin", "w") as member:
            written = 0
            while written < size:
                part = bytes(b & 0x0F for b in block)[: size - written]
                member.write(part)
                written += len(part)


def copy_files(src, dest):
    # A real copy (not links): rename moves the files it is given.
    shutil.copytree(src, dest)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--tree", help="a C64Music folder (default: the extracted corpus)")
    ap.add_argument("--tunes", type=int, default=50000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--copies-only", action="store_true")
    ap.add_argument("--no-cold", action="store_true", help="leave out the cold-cache case")
    ap.add_argument("--depth", type=int, default=20000)
    ap.add_argument("--old", help="an earlier TidyPSID program to time beside this build's")
    args = ap.parse_args()

    scratch = tempfile.mkdtemp(prefix="tidy-bench-")
    # The runs keep their per-user records in the scratch folder: nothing of
    # the user's own is read, and no other run's lock is met.
    os.environ["XDG_STATE_HOME"] = os.path.join(scratch, "state")
    try:
        launcher = ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] \
            if shutil.which("ccache") else []
        subprocess.run(["cmake", "-S", ROOT, "-B", args.build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DTIDY_BUILD_TESTS=OFF"] + launcher, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", args.build, "-j2", "--target", "TidyPSID", "tidyarc"], check=True,
                       stdout=subprocess.DEVNULL)
        floor = os.path.join(scratch, "floor")
        subprocess.run(["cc", "-O2", "-o", floor, os.path.join(HERE, "floor.c"), "-lz"], check=True)
        renames = os.path.join(scratch, "renames")
        subprocess.run(["cc", "-O2", "-o", renames, os.path.join(HERE, "renames.c")], check=True)
        have_rhash = shutil.which("rhash") is not None
        if not have_rhash:
            print("note: rhash is not installed (Debian package rhash): left out")
        if not TIME:
            print("note: GNU time (Debian package time) not found: peak memory includes this script's")

        # The tree: C64Music and its made-up copies side by side in "tree".
        tree = os.path.join(scratch, "tree")
        os.makedirs(tree)
        if not args.tree:
            # TIDY_CORPUS, as for the tests: the archive, or a folder holding it.
            archive = os.environ.get("TIDY_CORPUS") or os.path.join(ROOT, "..", "shared", "corpus")
            if os.path.isdir(archive):
                archive = os.path.join(archive, "hvsc43.tar.xz")
            if not os.path.exists(archive):
                sys.exit(f"no --tree given and no corpus at {archive} (set TIDY_CORPUS)")
            subprocess.run(["tar", "-xJf", archive, "-C", tree], check=True)
        else:
            # Scan modes write PSIDScan.txt into the start folder: work on a copy.
            shutil.copytree(args.tree, os.path.join(tree, "C64Music"))
        n_tree = make_up_tree(tree, args.tunes)

        prog = os.path.join(scratch, "prog")
        os.makedirs(prog)
        tidy = os.path.join(prog, "TidyPSID")
        shutil.copy2(os.path.join(args.build, "TidyPSID"), tidy)
        old_tidy = None
        if args.old:
            # The earlier program in a folder of its own: its records apart.
            old_prog = os.path.join(scratch, "old-prog")
            os.makedirs(old_prog)
            old_tidy = os.path.join(old_prog, "TidyPSID")
            shutil.copy2(args.old, old_tidy)
        flat = os.path.join(scratch, "flat")
        n_flat = flat_copy(tree, flat)
        source30k = os.path.join(scratch, "flat30k")
        n_30k = flat_copy(tree, source30k, limit=30000)
        large = os.path.join(scratch, "large")
        os.makedirs(large)
        for name in os.listdir(flat):
            for k in range(4):
                os.link(os.path.join(flat, name), os.path.join(large, f"{k}_{name}"))
        n_large = len(os.listdir(large))
        deep = {}
        for depth in (args.depth, args.depth // 2):
            deep[depth] = os.path.join(scratch, f"deep{depth}")
            deep_tree(deep[depth], depth, sid_files(tree))
        out = os.path.join(scratch, "out.txt")

        def clean(folder):
            for name in ("PSIDScan.txt", "PSIDHave.txt", "PSIDMiss.txt", "PSIDDupesG.txt", "PSIDDupesL.txt"):
                p = os.path.join(folder, name)
                if os.path.exists(p):
                    os.remove(p)
            # Every run starts without a state (a places file left by the
            # runs before would be read by every run after).
            for folder_of_records in (prog, old_prog) if old_tidy else (prog,):
                for name in RECORDS:
                    p = os.path.join(folder_of_records, name)
                    if os.path.exists(p):
                        os.remove(p)

        def tidy_in(folder, *words, output=None, program=None):
            return lambda: (clean(folder), run_cpu([program or tidy, *words], folder, output or out))[1]

        commands = {
            "scand": tidy_in(tree, "scand"),
            "scannewd": tidy_in(tree, "scannewd"),
            "makecat": tidy_in(tree, "makecat"),
            "floor": lambda: run_cpu([floor, tree], scratch, out),
            "listd-flat": tidy_in(flat, "listd"),
            "floor-flat": lambda: run_cpu([floor, flat], scratch, out),
            "listd-large": tidy_in(large, "listd"),
            "scand-large": tidy_in(large, "scand"),
            "listd-tree": tidy_in(tree, "listd"),
        }
        if have_rhash:
            commands["rhash"] = lambda: run_cpu(["rhash", "--crc32", "-r", tree], scratch, out)
        if shutil.which("cksum"):
            commands["cksum"] = lambda: run_cpu(
                ["sh", "-c", "find . -name '*.sid' -print0 | xargs -0 cksum"], tree, out)

        # The records a listd of the large folder leaves, kept aside and put
        # back before each listd of the tree that is to remember them.
        clean(large)
        run_cpu([tidy, "listd"], large, out)
        remembered = os.path.join(scratch, "remembered")
        os.makedirs(remembered)
        for name in RECORDS:
            if os.path.exists(os.path.join(prog, name)):
                shutil.copy2(os.path.join(prog, name), remembered)

        def listd_remembered():
            clean(tree)
            for name in os.listdir(remembered):
                shutil.copy2(os.path.join(remembered, name), prog)
            return run_cpu([tidy, "listd"], tree, out)

        commands["listd-tree-remembered"] = listd_remembered
        for depth, folder in deep.items():
            # The headings of a deep tree are long: their output is not kept.
            commands[f"scand-deep{depth}"] = tidy_in(folder, "scand", output=os.devnull)
        if not args.no_cold:
            def cold(cmd, cwd):
                def go():
                    clean(tree)
                    drop_from_cache(tree)
                    return run_cpu(cmd, cwd, out)
                return go
            commands["scand-cold"] = cold([tidy, "scand"], tree)
            commands["floor-cold"] = cold([floor, tree], scratch)

        def rename_once():
            work = os.path.join(scratch, "rename-work")
            if os.path.exists(work):
                shutil.rmtree(work)
            copy_files(source30k, work)
            clean(work)
            os.sync()  # the copy's write-back is not the rename's cost
            return run_cpu([tidy, "rename"], work, out)

        def renames_once():
            work = os.path.join(scratch, "rename-work")
            if os.path.exists(work):
                shutil.rmtree(work)
            copy_files(source30k, work)
            os.sync()
            return run_cpu([renames, "PSIDRen"], work, out)

        def undo_once(program=None):
            program = program or tidy
            work = os.path.join(scratch, "rename-work")
            if os.path.exists(work):
                shutil.rmtree(work)
            copy_files(source30k, work)
            clean(work)
            run_cpu([program, "rename"], work, out)
            os.sync()
            return run_cpu([program, "undo"], work, out)

        def renames_back_once():
            work = os.path.join(scratch, "rename-work")
            if os.path.exists(work):
                shutil.rmtree(work)
            copy_files(source30k, work)
            run_cpu([renames, "PSIDRen"], work, out)
            os.sync()
            return run_cpu([renames, "--back", "PSIDRen"], work, out)

        commands["rename-30k"] = rename_once
        commands["renames-30k"] = renames_once
        commands["undo-30k"] = undo_once
        commands["renames-back-30k"] = renames_back_once
        commands["list-30k"] = tidy_in(source30k, "list")

        copies = {}
        for times in (20, 50):
            folder = os.path.join(scratch, f"copies{times}")
            copies[times] = copies_folder(source30k, folder, 3000, times)

            def rename_copies(folder=folder):
                gather_back(folder)
                clean(folder)
                os.sync()
                return run_cpu([tidy, "rename"], folder, out)

            def list_copies(folder=folder):
                gather_back(folder)
                clean(folder)
                return run_cpu([tidy, "list"], folder, out)

            commands[f"rename-x{times}"] = rename_copies
            commands[f"list-x{times}"] = list_copies
        if old_tidy:
            def old_rename_once():
                work = os.path.join(scratch, "rename-work")
                if os.path.exists(work):
                    shutil.rmtree(work)
                copy_files(source30k, work)
                clean(work)
                os.sync()
                return run_cpu([old_tidy, "rename"], work, out)

            commands["old-scand"] = tidy_in(tree, "scand", program=old_tidy)
            commands["old-listd-flat"] = tidy_in(flat, "listd", program=old_tidy)
            commands["old-rename-30k"] = old_rename_once
            commands["old-undo-30k"] = lambda: undo_once(old_tidy)
        if args.copies_only:
            commands = {k: v for k, v in commands.items() if k.startswith(("rename-x", "list-x"))}

        results = {name: [] for name in commands}
        for round_no in range(args.runs + 1):
            for name, fn in commands.items():
                r = fn()
                if round_no > 0:
                    results[name].append(r)

        # Once: the rename of the large folder (a copy of hard links), for its
        # peak memory.
        rename_large = None
        if not args.copies_only:
            work = os.path.join(scratch, "large-work")
            os.makedirs(work)
            for name in os.listdir(large):
                os.link(os.path.join(large, name), os.path.join(work, name))
            clean(work)
            rename_large = run_cpu([tidy, "rename"], work, out)
            shutil.rmtree(work)

        def med(name, field):
            return statistics.median(r[field] for r in results[name])

        def ratio(a, b, field=2):
            return statistics.median(x[field] / y[field] for x, y in zip(results[a], results[b]))

        print(f"tree: {n_tree} tunes; flat copy {n_flat} tunes; rename folder {n_30k} tunes; "
              f"large folder {n_large} names; deep trees {', '.join(str(d) for d in deep)} folders; "
              f"{args.runs} runs each")
        print(f"{'command':<16} {'cpu s':>8} {'wall s':>8} {'peak MiB':>9}")
        for name in commands:
            peak = max(r[1] for r in results[name]) / 1024
            print(f"{name:<16} {med(name, 2):>8.3f} {med(name, 0):>8.3f} {peak:>9.1f}")
        print()
        print("ratios of CPU time (medians of run-by-run ratios):")
        if not args.copies_only:
            print(f"scand / floor            {ratio('scand', 'floor'):.2f}   (target <= 0.9)")
            print(f"scannewd / floor         {ratio('scannewd', 'floor'):.2f}   (target <= 0.9)")
            for other in ("rhash", "cksum"):
                if other in results:
                    print(f"{other} / floor            {ratio(other, 'floor'):.2f}")
            print(f"makecat / scand          {ratio('makecat', 'scand'):.2f}   (target <= 1.2)")
            print(f"listd / floor (flat)     {ratio('listd-flat', 'floor-flat'):.2f}   (target <= 0.9)")
            print(f"listd remembered / none  {ratio('listd-tree-remembered', 'listd-tree'):.2f}   (target <= 1.1)")
            print(f"rename / list (30k)      {ratio('rename-30k', 'list-30k'):.2f}   (target <= 1.5)")
            # The moves alone, without reading a byte, set a floor under
            # that ratio on this file system: list plus the bare renames.
            floor_ratio = statistics.median(
                r[2] / (l[2] + m[2]) for r, l, m in zip(results["rename-30k"], results["list-30k"], results["renames-30k"]))
            print(f"renames / list (30k)     {ratio('renames-30k', 'list-30k'):.2f}   (the bare moves alone)")
            print(f"rename / (list + renames) {floor_ratio:.2f}   (target <= 1.1)")
            print(f"undo / bare moves back   {ratio('undo-30k', 'renames-back-30k'):.2f}   (target <= 1.1)")
            if old_tidy:
                for name in ("scand", "listd-flat", "rename-30k", "undo-30k"):
                    print(f"{name} new / old{'':<{max(0, 9 - len(name))}} {ratio(name, 'old-' + name):.2f}")
            if not args.no_cold:
                print(f"scand / floor, cold      {ratio('scand-cold', 'floor-cold', 0):.2f}   "
                      f"(wall time; target <= 0.6)")
            d_full, d_half = sorted(deep, reverse=True)
            print(f"deep {d_full} / deep {d_half}   {ratio(f'scand-deep{d_full}', f'scand-deep{d_half}'):.2f}   "
                  f"(linear: about 2)")
        for times in (20, 50):
            print(f"rename / list ({copies[times]} files, 3000 tunes x{times})  "
                  f"{ratio(f'rename-x{times}', f'list-x{times}'):.2f}   (target <= 2)")
        peak = max(r[1] for name in commands for r in results[name]
                   if name not in ("rhash", "cksum", "floor", "floor-flat", "floor-cold", "renames-30k",
                                   "renames-back-30k") and not name.startswith("old-")) / 1024
        print(f"peak memory of TidyPSID  {peak:.1f} MiB (target < 16)")
        if rename_large:
            print(f"rename of the large folder ({n_large} names): peak {rename_large[1] / 1024:.1f} MiB, "
                  f"cpu {rename_large[2]:.2f} s (one run)")
        if not args.copies_only:
            print()
            print("peak memory of each mode (one run each):")
            peaks = {}
            for words in (["scan"], ["scand"], ["scannew"], ["scannewd"], ["list"], ["listd"], ["audit1"],
                          ["audit2"], ["audit3"], ["audit4"], ["audit5"], ["makecat"]):
                clean(tree)
                peaks[" ".join(words)] = run_cpu([tidy, *words], tree, out)[1]
            for words in (["rename"], ["move"], ["inplace"], ["rename", "dirs"], ["moveit"]):
                work = os.path.join(scratch, "rename-work")
                if os.path.exists(work):
                    shutil.rmtree(work)
                copy_files(source30k, work)
                clean(work)
                if words == ["moveit"]:
                    # moveit collects into the folder "temp" beside the program.
                    os.makedirs(os.path.join(prog, "temp"), exist_ok=True)
                peaks[" ".join(words)] = run_cpu([tidy, *words], work, out)[1]
                if words == ["rename"]:
                    peaks["undo"] = run_cpu([tidy, "undo"], work, out)[1]
            if shutil.which("7zz"):
                solid = os.path.join(scratch, "solid")
                os.makedirs(solid)
                names = os.path.join(scratch, "solid-names.txt")
                with open(names, "w") as f:
                    f.write("\n".join(sorted(os.listdir(source30k))[:10000]) + "\n")
                subprocess.run(["7zz", "a", "-bd", "-ms=on", os.path.join(solid, "tunes.7z"), "@" + names],
                               cwd=source30k, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                clean(solid)
                peaks["scand, solid 7z of 10,000"] = run_cpu([tidy, "scand"], solid, out)[1]
            big = os.path.join(scratch, "big.zip")
            make_big_zip(big, 100 * 1000 * 1000)
            tidyarc = os.path.join(args.build, "tidyarc")
            peaks["tidyarc extract, 100 MB"] = run_cpu([tidyarc, "extract", big, "big.bin"], scratch, os.devnull)[1]
            for name, kib in peaks.items():
                print(f"{name:<28} {kib / 1024:>6.1f} MiB")
            print()
            print("system calls a tune (one traced run each):")
            traced = {
                "scand": ([tidy, "scand"], tree),
                "scannewd": ([tidy, "scannewd"], tree),
                "makecat": ([tidy, "makecat"], tree),
                "floor": ([floor, tree], scratch),
            }
            if have_rhash:
                traced["rhash"] = (["rhash", "--crc32", "-r", tree], scratch)
            for name, (cmd, cwd) in traced.items():
                clean(tree)
                calls = syscall_count(cmd, cwd)
                text = f"{calls / n_tree:.2f}" if calls is not None else "strace not installed"
                target = "   (target <= 3.5)" if name in ("scand", "scannewd") else ""
                print(f"{name:<24} {text}{target}")
            clean(source30k)
            calls = syscall_count([tidy, "list"], source30k)
            if calls is not None:
                print(f"{'list (rename folder)':<24} {calls / n_30k:.2f}")
            work = os.path.join(scratch, "rename-work")
            if os.path.exists(work):
                shutil.rmtree(work)
            copy_files(source30k, work)
            clean(work)
            calls = syscall_count([tidy, "rename"], work)
            if calls is not None:
                print(f"{'rename (rename folder)':<24} {calls / n_30k:.2f}")
    finally:
        for folder in [os.path.join(scratch, f) for f in os.listdir(scratch) if f.startswith("deep")]:
            remove_deep(folder)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
