#!/usr/bin/env bash
# The archive pipeline against the program it replaces, in the same run.
#
#   bench/pipeline_bench.sh [BUILD_DIR] [BASELINE_PROGRAM] [RUNS]
#
# 1. A solid RAR archive of N members of 20 KB each (N = 10, 20, 40, 80):
#    one pass through the member source against the earlier scan's way (the
#    list, then one extraction per member, each decoding every member
#    before it). The pass grows with N; the extractions with N squared.
# 2. With BASELINE_PROGRAM (a TidyPSID built from the baseline, e.g. main
#    before this pipeline): `scan` over a folder of 120 archives (ZIP
#    deflate, gzip, 7z, tar.gz, tar.xz, each one forged tune-sized member),
#    best of RUNS, both programs in turn.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
baseline=${2:-}
runs=${3:-5}
[ -f "$build/libtidycore.a" ] && [ -f "$build/tests/libtidytest_support.a" ] ||
  { echo "build the project in $build first (cmake --build $build)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -I. -Itests bench/pipeline_bench.cpp "$build/tests/libtidytest_support.a" \
  "$build/libtidycore.a" -lgtest -lz -larchive -lpthread -o "$work/pipeline_bench"

best() {  # best first field of RUNS runs of a command printing "<ms> ..."
  local best="" line
  for _ in $(seq "$runs"); do
    line=$("$@")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN{exit !(a<b)}'; then best=$line; fi
  done
  echo "$best"
}

echo "solid RAR, N members of 20 KB: one pass vs one extraction per member (ms)"
printf '%6s %12s %14s\n' N one_pass per_member
for n in 10 20 40 80; do
  "$work/pipeline_bench" make "$work" "$n"
  a="$work/solid$n.rar"
  pass=$(best "$work/pipeline_bench" walk "$a")
  each=$(best "$work/pipeline_bench" each "$a")
  [ "${pass#* }" = "${each#* }" ] || { echo "N=$n: the two ways read different bytes"; exit 1; }
  printf '%6d %12s %14s\n' "$n" "${pass%% *}" "${each%% *}"
done

[ -n "$baseline" ] || { echo "no baseline program given: scan comparison left out"; exit 0; }
mkdir -p "$work/coll" "$work/prog"
( cd "$work/coll"
  for i in $(seq 1 24); do
    head -c 20000 /dev/urandom | base64 > "t$i.sid"
    zip -q "z$i.zip" "t$i.sid"
    gzip -c "t$i.sid" > "g$i.sid.gz"
    7zz a -bd -y "s$i.7z" "t$i.sid" >/dev/null
    tar czf "c$i.tar.gz" "t$i.sid"
    tar cJf "x$i.tar.xz" "t$i.sid"
    rm "t$i.sid"
  done )
cp "$baseline" "$work/prog/base"; cp "$build/TidyPSID" "$work/prog/new"
# A home of the bench's own: no other run's state folder (or its lock) in the way.
mkdir -p "$work/home"
export HOME="$work/home" XDG_STATE_HOME="$work/home/state" XDG_CONFIG_HOME="$work/home/config"
scan_ms() {  # best wall ms of RUNS scans
  local best=999999 t0 t1 ms
  for _ in $(seq "$runs"); do
    rm -f "$work/coll/PSIDScan.txt"
    t0=$(date +%s%N); (cd "$work/coll" && "$1" scan >"$work/out" 2>&1) || { echo "$1 failed:" >&2; cat "$work/out" >&2; exit 1; }; t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 )); [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}
echo "scan of 120 one-tune archives (ms, best of $runs)"
printf '%12s %12s\n' baseline pipeline
printf '%12s %12s\n' "$(scan_ms "$work/prog/base")" "$(scan_ms "$work/prog/new")"
