#!/usr/bin/env bash
# Extraction speed of the RAR reader against unar, on the same archives in
# the same run: one member of 64 KiB, 256 KiB and 1 MiB of LZ data, 1 MiB of
# two-channel audio and 1 MiB stored, made with the test fixture writer, and
# the RAR 1.5 members of ../shared/archives/rar15.rar (no program on these
# machines writes RAR 1.5); then RAR 2.9 members (LZ, filters, PPMd, a solid
# one, one made by the fixture writer) against unar and libarchive, with the
# reader's peak memory (maximum resident set, GNU time).
#
#   bench/rar_bench.sh [BUILD_DIR] [RUNS]     (TIDY_ARCHIVES: the real archives'
#                                             folder, default ../shared/archives)
#
# Both are timed as whole processes that extract the member to a file (best
# of RUNS); the reader alone is also timed in a loop inside one process.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-7}
command -v unar >/dev/null || { echo "unar is not installed"; exit 1; }
[ -f "$build/libtidycore.a" ] && [ -f "$build/tests/libtidytest_support.a" ] ||
  { echo "build the project in $build first (cmake --build $build)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -I. -Itests bench/rar_bench.cpp "$build/tests/libtidytest_support.a" \
  "$build/libtidycore.a" -lgtest -larchive -lz -lpthread -o "$work/rar_bench"
mkdir "$work/fixtures"
"$work/rar_bench" make "$work/fixtures"

# Best wall time in ms of RUNS runs of a command.
best_ms() {
  local best=999999 t0 t1 ms
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000 ))
    [ "$ms" -lt "$best" ] && best=$ms
  done
  printf '%d.%03d' $((best / 1000)) $((best % 1000))
}

printf '%-14s %10s %12s %12s %14s\n' archive size_KiB reader_ms unar_ms reader_loop_ms
for f in lz64k lz256k lz1m audio1m stored1m; do
  a="$work/fixtures/$f.rar"
  ours=$(best_ms "$work/rar_bench" extract "$a" tune.sid "$work/out.sid")
  cmp -s "$work/out.sid" <(unar -q -f -o - "$a" tune.sid 2>/dev/null) || { echo "$f: outputs differ"; exit 1; }
  theirs=$(best_ms unar -q -f -D -o "$work/unar" "$a" tune.sid)
  loop=$("$work/rar_bench" loop "$a" tune.sid 20)
  printf '%-14s %10d %12s %12s %14s\n' "$f" $(( $(stat -c %s "$work/out.sid") / 1024 )) "$ours" "$theirs" "$loop"
done
shared=${TIDY_ARCHIVES:-../shared/archives}  # the real archives
rar15=$shared/rar15.rar
if [ -f "$rar15" ]; then
  for m in EXE/TEST.EXE JPG/TEST.JPG TECT.TXT; do
    ours=$(best_ms "$work/rar_bench" extract "$rar15" "$m" "$work/out.bin")
    cmp -s "$work/out.bin" <(unar -q -f -o - "$rar15" "$m" 2>/dev/null) || { echo "rar15 $m: outputs differ"; exit 1; }
    theirs=$(best_ms unar -q -f -D -o "$work/unar" "$rar15" "$m")
    loop=$("$work/rar_bench" loop "$rar15" "$m" 20)
    printf '%-14s %10d %12s %12s %14s\n' "v15:$(basename "$m")" $(( $(stat -c %s "$work/out.bin") / 1024 )) "$ours" "$theirs" "$loop"
  done
else
  echo "no $rar15: RAR 1.5 rows left out"
fi

echo
printf '%-34s %9s %10s %10s %14s %12s\n' member size_KiB reader_ms unar_ms libarchive_ms reader_KiB
rar29_rows=(
  "$work/fixtures/lz1m29.rar|tune.sid"
  "$shared/rar_filter.rar|bsdcat.exe"
  "$shared/rar_compress_best.rar|LibarchiveAddingTest.html"
  "$shared/rar_binary_data.rar|LibarchiveAddingTest.odt"
  "$shared/rar_binary_data.rar|random_data.bin"
  "$shared/rar_multi_lzss_blocks.rar|multi_lzss_blocks_test.txt"
  "$shared/rar3_solid.rar|stest2.txt"
)
for row in "${rar29_rows[@]}"; do
  a=${row%%|*} m=${row#*|}
  [ -f "$a" ] || { echo "no $a: row left out"; continue; }
  ours=$(best_ms "$work/rar_bench" extract "$a" "$m" "$work/out.bin")
  rm -rf "$work/unar"; unar -q -f -D -o "$work/unar" "$a" "$m" >/dev/null 2>&1
  cmp -s "$work/out.bin" "$work/unar/$m" || { echo "$m: outputs differ from unar"; exit 1; }
  theirs=$(best_ms unar -q -f -D -o "$work/unar" "$a" "$m")
  if "$work/rar_bench" la "$a" "$m" "$work/la.bin" && cmp -s "$work/la.bin" "$work/out.bin"; then
    la=$(best_ms "$work/rar_bench" la "$a" "$m" "$work/la.bin")
  else
    la=fails
  fi
  kib=$( { /usr/bin/time -f %M "$work/rar_bench" extract "$a" "$m" "$work/out.bin"; } 2>&1 | tail -1)
  printf '%-34s %9d %10s %10s %14s %12s\n' "$(basename "$a"):$m" $(( $(stat -c %s "$work/out.bin") / 1024 )) \
    "$ours" "$theirs" "$la" "$kib"
done
