#!/usr/bin/env bash
# Extraction through the libarchive path (tidyarc extract) against unar, on
# the same members in the same run: 7z LZMA2 members of 64 KiB and 8 MiB
# made here with 7zz, and the RAR 5 archives of ../shared/archives (no
# program on these machines writes RAR 5).
#
#   bench/libarchive_bench.sh [BUILD_DIR] [RUNS]
#
# Both are timed as whole processes writing the member to a file (best of
# RUNS); peak memory (maximum resident set, GNU time) is of one run each.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-9}
tidyarc="$build/tidyarc"
shared=../shared/archives
for p in unar 7zz; do command -v $p >/dev/null || { echo "$p is not installed"; exit 1; }; done
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed"; exit 1; }
[ -x "$tidyarc" ] || { echo "build tidyarc in $build first (cmake --build $build --target tidyarc)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Text-like data that compresses as tunes and documents do.
make_data() { # size file (awk may be cut short by head)
  set +o pipefail
  awk -v n="$1" 'BEGIN { srand(7); while (s < n) { l = sprintf("%d %s line of the bench %d\n", int(rand() * 1e6), (rand() < .5 ? "a" : "the"), s); printf "%s", l; s += length(l) } }' | head -c "$1" > "$2"
  set -o pipefail
}
mkdir "$work/in"
make_data 65536 "$work/in/tune64k.sid"
make_data 8388608 "$work/in/text8m.txt"
(cd "$work/in" && 7zz a -bd -m0=lzma2 "$work/lzma2_64k.7z" tune64k.sid >/dev/null && 7zz a -bd -m0=lzma2 "$work/lzma2_8m.7z" text8m.txt >/dev/null)

best_ms() {
  local best=999999999 t0 t1 us
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    us=$(( (t1 - t0) / 1000 ))
    [ "$us" -lt "$best" ] && best=$us
  done
  printf '%d.%03d' $((best / 1000)) $((best % 1000))
}
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

printf '%-34s %9s %10s %10s %11s %11s\n' member size_KiB ours_ms unar_ms ours_peak_KiB unar_peak_KiB
bench() { # archive member
  local a=$1 m=$2
  "$tidyarc" extract "$a" "$m" > "$work/ours.bin"
  rm -rf "$work/unar" && unar -q -f -D -o "$work/unar" "$a" "$m" >/dev/null 2>&1
  cmp -s "$work/ours.bin" "$work/unar/$m" || { echo "$a $m: outputs differ"; exit 1; }
  local ours theirs
  ours=$(best_ms sh -c "\"$tidyarc\" extract \"$a\" \"$m\" > \"$work/o.bin\"")
  theirs=$(best_ms unar -q -f -D -o "$work/unar" "$a" "$m")
  printf '%-34s %9d %10s %10s %11s %11s\n' "$(basename "$a"):$m" $(( $(stat -c %s "$work/ours.bin") / 1024 )) \
    "$ours" "$theirs" "$(peak_kib "$tidyarc" extract "$a" "$m")" "$(peak_kib unar -q -f -D -o "$work/unar" "$a" "$m")"
}
bench "$work/lzma2_64k.7z" tune64k.sid
bench "$work/lzma2_8m.7z" text8m.txt
if [ -d "$shared" ]; then
  cp "$shared/rar5_compressed.rar" "$shared/rar5_multiple_files_solid.rar" "$shared/rar5_stored.rar" "$work/"
  bench "$work/rar5_compressed.rar" test.bin
  bench "$work/rar5_multiple_files_solid.rar" test4.bin
  bench "$work/rar5_stored.rar" helloworld.txt
else
  echo "($shared absent: no RAR 5 members)"
fi
