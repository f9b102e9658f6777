#!/usr/bin/env bash
# The Windows walk against its floor, under wine:
#
#   bench/windows_walk_bench.sh PROGRAM.exe [BASELINE.exe] C64MUSIC_FOLDER
#
# Times listd of the tree by the Windows program (and by a named baseline
# program, when given) against bench/floor_win32.c (list, open, read, close
# each tune) in the same run, each three times, the best of each said; then
# counts the system calls (ntdll's Nt* calls, seen with WINEDEBUG=+relay) a
# tune costs each program's walk, from a list of 200 forged tunes less one
# of none.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
programs=("$1")
if [ $# -eq 3 ]; then programs+=("$2"); tree=$3; else tree=$2; fi
prefix=${WINEPREFIX:-$here/../build-win64/wineprefix}
run() { "$here/../tests/wine-run" --prefix "$prefix" "$@"; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
x86_64-w64-mingw32-gcc -O2 -municode -o "$scratch/floor_win32.exe" "$here/floor_win32.c"

best() {  # best of three wall times of a command, in seconds
  local b=
  for _ in 1 2 3; do
    local s e
    s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N)
    b=$(echo "$s $e ${b:-1e9}" | awk '{t=$2-$1; print (t<$3)?t:$3}')
  done
  echo "$b"
}
tree_win="Z:$(cd "$tree" && pwd | tr / '\\')"
run "$scratch/floor_win32.exe" "$tree_win" >/dev/null  # warm the cache and the wine server
echo "floor (list, open, read, close): $(best run "$scratch/floor_win32.exe" "$tree_win") s"
for p in "${programs[@]}"; do
  mkdir -p "$scratch/prog" && cp "$p" "$scratch/prog/TidyPSID.exe"
  echo "$(basename "$p") listd: $(best sh -c "cd '$tree' && '$here/../tests/wine-run' --prefix '$prefix' '$scratch/prog/TidyPSID.exe' listd quiet; rm -f PSID*.txt") s"
  rm -f "$scratch/prog/TidyPSID.db"
done

# System calls a tune: a list of 200 tunes less a list of none.
mkdir -p "$scratch/t0" "$scratch/t200"
python3 - "$scratch/t200" <<'PY'
import os, sys
h = bytearray(0x7c); h[0:4] = b'PSID'; h[5] = 2; h[7] = 0x7c
for i in range(200):
    open(os.path.join(sys.argv[1], 'tune%03d.sid' % i), 'wb').write(bytes(h) + os.urandom(500 + i))
PY
for p in "${programs[@]}"; do
  cp "$p" "$scratch/prog/TidyPSID.exe"
  counts=()
  for t in t0 t200; do
    (cd "$scratch/$t" && WINEDEBUG=+relay run "$scratch/prog/TidyPSID.exe" list quiet >"$scratch/out" 2>"$scratch/relay")
    # the walk's own calls: open, look at, read and close a file, and list a folder
    counts+=("$(grep -cE 'Call ntdll\.Nt(CreateFile|OpenFile|QueryInformationFile|QueryVolumeInformationFile|QueryAttributesFile|QueryFullAttributesFile|ReadFile|Close|QueryDirectoryFile)\(' "$scratch/relay" || true)")
    rm -f "$scratch/$t"/*.txt "$scratch/prog/TidyPSID.db"
  done
  echo "$(basename "$p"): $(echo "${counts[0]} ${counts[1]}" | awk '{printf "%.2f", ($2-$1)/200}') walk system calls a tune"
done
