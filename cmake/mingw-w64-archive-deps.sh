#!/usr/bin/env bash
# Builds libarchive, with liblzma and libbz2, and lhasa as static libraries for a
# mingw-w64 target, from Debian's source packages of the versions the
# Linux build uses (zlib comes from libz-mingw-w64-dev):
#   mingw-w64-archive-deps.sh TRIPLET FOLDER
# or, as root, only adds the deb-src entries the build needs (see below):
#   mingw-w64-archive-deps.sh --add-sources
# FOLDER/include and FOLDER/lib receive the headers and libraries. Only
# the libraries are built, and of libarchive's codecs only xz/LZMA, bzip2
# and zlib. A build that is done is kept: FOLDER/built names the versions
# it was made from, and the script does nothing while they are still the
# ones installed. Sources and objects are kept in FOLDER/work.
set -euo pipefail
only_sources=0
if [ "${1:-}" = --add-sources ]; then
  only_sources=1
  triplet="the Windows build"
else
  triplet=$1
  out=$(mkdir -p "$2" && cd "$2" && pwd)
  work=$out/work
fi
jobs=$(nproc 2>/dev/null || echo 2)
start=$SECONDS

say() { echo "-- archive libraries for $triplet: $* ($((SECONDS - start)) s)" >&2; }  # seen past a quiet configure
fail() { echo "mingw-w64-archive-deps: $*" >&2; exit 1; }

# The source package and version behind each library the Linux build links.
versions=()
for package in libarchive13 liblzma5 libbz2-1.0 liblhasa0; do
  v=$(dpkg-query -W -f='${source:Package}=${source:Version}' "$package" 2>/dev/null) ||
    fail "$package is not installed (Debian: apt-get install libarchive-dev liblhasa-dev)"
  versions+=("$v")
done
if [ "$only_sources" = 0 ] && [ -f "$out/built" ] && [ "$(cat "$out/built")" = "${versions[*]}" ] &&
   [ -f "$out/lib/libarchive.a" ] && [ -f "$out/lib/liblzma.a" ] && [ -f "$out/lib/libbz2.a" ] &&
   [ -f "$out/lib/liblhasa.a" ]; then
  exit 0
fi
if [ "$only_sources" = 0 ]; then
  for tool in "$triplet-gcc" "$triplet-ar" dpkg-source cmake; do
    command -v "$tool" >/dev/null || fail "$tool is missing (Debian: gcc-mingw-w64, dpkg-dev, cmake)"
  done
  [ -f "/usr/$triplet/lib/libz.a" ] || fail "no zlib for $triplet (Debian: libz-mingw-w64-dev)"
fi

# apt-get source needs deb-src entries; a machine without them gets one for
# each of its Debian entries of its own release, the same places and keys.
if ! apt-cache showsrc "${versions[0]%%=*}" 2>/dev/null | grep '^Package:' >/dev/null; then
  [ "$(id -u)" = 0 ] || fail "apt has no deb-src entries; run this once as root to add them: $0 --add-sources"
  release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$release" ] || fail "cannot tell this machine's release from /etc/os-release"
  say "adding deb-src entries for $release"
  suite="(^|[ \t])$release(-[a-z]+)?([ \t]|\$)"
  shopt -s nullglob
  lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  stanzas=(/etc/apt/sources.list.d/*.sources)
  shopt -u nullglob
  added=/etc/apt/sources.list.d/tidypsid-deb-src
  if [ ${#lists[@]} -gt 0 ]; then
    # One-line form: "deb [options] URI SUITE COMPONENTS...".
    awk -v suite="$suite" '$1 == "deb" { line = $0; sub(/^deb/, "deb-src", line)
      rest = $0; sub(/^deb[ \t]+(\[[^]]*\][ \t]+)?[^ \t]+[ \t]+/, "", rest); split(rest, f, /[ \t]+/)
      if (f[1] ~ suite) print line }' "${lists[@]}" >"$added.list.new" 2>/dev/null || true
  fi
  if [ ${#stanzas[@]} -gt 0 ]; then
    # deb822 form: each enabled stanza of type deb, its Types made deb-src.
    for file in "${stanzas[@]}"; do
      awk -v suite="$suite" '
        function flush() {
          if (types ~ /(^|[ \t])deb([ \t]|$)/ && suites ~ suite && enabled !~ /no/) {
            print "Types: deb-src"; printf "%s\n", body
          }
          types = suites = body = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        { key = tolower($1)
          if (key == "types:") { types = $0; sub(/^[^:]*:/, "", types); next }
          if (key == "suites:") { suites = $0; sub(/^[^:]*:/, "", suites) }
          if (key == "enabled:") enabled = tolower($0)
          body = body $0 "\n" }
        END { flush() }' "$file"
    done >"$added.sources.new"
  fi
  for kind in list sources; do
    if [ -s "$added.$kind.new" ]; then mv "$added.$kind.new" "$added.$kind"; else rm -f "$added.$kind.new"; fi
  done
  [ -f "$added.list" ] || [ -f "$added.sources" ] || fail "no Debian entry for $release to add deb-src entries beside"
  apt-get update -qq || { rm -f "$added.list" "$added.sources"; fail "apt-get update failed with the deb-src entries"; }
fi
[ "$only_sources" = 0 ] || exit 0

rm -rf "$work" "$out/include" "$out/lib" "$out/built"
mkdir -p "$work" "$out/include" "$out/lib"
say "fetching ${versions[*]}"
(cd "$work" && apt-get source -qq "${versions[@]}" >source.log 2>&1) || { cat "$work/source.log" >&2; fail "apt-get source failed"; }
source_dir() { local d=("$work/$1"-*/); [ -d "${d[0]}" ] || fail "no source folder for $1"; echo "${d[0]%/}"; }
fetched=$((SECONDS - start))

cross=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$triplet-gcc" -DCMAKE_RC_COMPILER="$triplet-windres"
  -DCMAKE_FIND_ROOT_PATH="$out;/usr/$triplet" -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER
  -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out"
  -DBUILD_SHARED_LIBS=OFF)
if command -v ninja >/dev/null; then cross+=(-G Ninja); fi
if command -v ccache >/dev/null; then cross+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

# bzip2: its library is seven files (its header declares them for a static
# library unless BZ_IMPORT is set).
say "building libbz2"
bz=$(source_dir bzip2)
mkdir -p "$work/bz2"
printf '%s\n' blocksort huffman crctable randtable compress decompress bzlib |
  xargs -P "$jobs" -I{} "$triplet-gcc" -O2 -c "$bz/{}.c" -o "$work/bz2/{}.o"
"$triplet-ar" rcs "$out/lib/libbz2.a" "$work"/bz2/*.o
cp "$bz/bzlib.h" "$out/include/"

# With ninja, only the objects a reader needs are built and put in the
# library: the target's object files are named by ninja, and those of the
# parts the program never reaches are left out (the linker takes only the
# objects it needs, so anything left out by mistake is a link error, not a
# changed program).
#   build_objects BUILD TARGET_DIR LIBRARY LOG EXCLUDED_REGEX
build_objects() {
  local objects
  objects=$(ninja -C "$1" -t targets all | sed -n "s|^\($2/[^:]*\\.obj\): .*|\\1|p" | grep -vE "$5")
  [ -n "$objects" ] || fail "no objects found for $3"
  ninja -C "$1" -j"$jobs" $objects >>"$4" 2>&1 || { cat "$4" >&2; fail "$3: build failed"; }
  (cd "$1" && "$triplet-ar" rcs "$out/lib/$3" $objects)
}

# build_library BUILD_DIR OBJECT_DIR LIBRARY LOG EXCLUDED TARGET BUILT:
# the objects wanted (build_objects) where ninja can name them, else the
# whole CMake target TARGET, whose library BUILT (inside BUILD_DIR) becomes
# LIBRARY.
build_library() {
  if command -v ninja >/dev/null; then
    build_objects "$1" "$2" "$3" "$4" "$5"
  else
    cmake --build "$1" -j"$jobs" --target "$6" >>"$4" 2>&1 || { cat "$4" >&2; fail "$3: build failed"; }
    cp "$1/$7" "$out/lib/$3"
  fi
}

# liblzma alone, none of xz's programs: its decoders only (and the
# presets' table, which gives the dictionary a 7z header's coder needs).
say "building liblzma"
xz=$(source_dir xz-utils)
cmake -S "$xz" -B "$work/xz-build" "${cross[@]}" >"$work/xz.log" 2>&1 || { cat "$work/xz.log" >&2; fail "liblzma: cmake failed"; }
build_library "$work/xz-build" 'CMakeFiles/liblzma\.dir' liblzma.a "$work/xz.log" \
  'encoder(_mf|_memusage|_mt|_optimum_fast|_optimum_normal)?\.c|/(price_table|fastpos_table)\.c' \
  liblzma liblzma.a
cp -r "$xz/src/liblzma/api/lzma" "$xz/src/liblzma/api/lzma.h" "$out/include/"

# libarchive: the static library, reading through liblzma, libbz2 and zlib
# only, and Windows' own API for the rest. CMake's search for liblzma asks
# for an encoder, which a library of decoders lacks: the answers are given
# (nothing of libarchive's reading half calls an encoder). Its one check that would run a
# program of the target (does zlib need ZLIB_WINAPI?) is answered: Debian's
# mingw-w64 zlib uses the C calling convention.
say "building libarchive"
la=$(source_dir libarchive)
off=()
for option in TAR CPIO CAT TEST COVERAGE INSTALL OPENSSL LIBB2 LZ4 LZO ZSTD MBEDTLS NETTLE LIBXML2 EXPAT PCREPOSIX CNG ICONV ACL XATTR WERROR; do
  off+=("-DENABLE_$option=OFF")
done
cmake -S "$la" -B "$work/la-build" "${cross[@]}" "${off[@]}" -DENABLE_LZMA=ON -DENABLE_BZip2=ON -DENABLE_ZLIB=ON \
  -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triplet/include" \
  -DLIBLZMA_LIBRARY="$out/lib/liblzma.a" -DLIBLZMA_INCLUDE_DIR="$out/include" \
  -DLIBLZMA_HAS_AUTO_DECODER=ON -DLIBLZMA_HAS_EASY_ENCODER=ON -DLIBLZMA_HAS_LZMA_PRESET=ON \
  -DBZIP2_LIBRARIES="$out/lib/libbz2.a" -DBZIP2_INCLUDE_DIR="$out/include" \
  -DZLIB_WINAPI_EXITCODE=1 -DZLIB_WINAPI_EXITCODE__TRYRUN_OUTPUT= >"$work/la.log" 2>&1 || { cat "$work/la.log" >&2; fail "libarchive: cmake failed"; }
# Its reading half only, and of that the formats and filters the program
# turns on (7z, LHA, RAR, RAR 5, raw, tar, ZIP; xz and bzip2): the writers,
# the disk readers and writers, the matcher, the other formats and filters
# and the file-opening helpers are left unbuilt.
build_library "$work/la-build" 'libarchive/CMakeFiles/archive_static\.dir' libarchive.a "$work/la.log" \
  '/archive_(write|read_disk|read_extract|match|disk_acl|getdate|pathmatch|read_data_into_fd|read_open_(fd|file|filename))|_filter_(all|by_code|compress|gzip|grzip|lrzip|lz4|lzop|rpm|uu|zstd)\.|_format_(all|ar|by_code|cab|cpio|empty|iso9660|mtree|warc|xar)\.' \
  archive_static libarchive/libarchive_static.a
cp "$la/libarchive/archive.h" "$la/libarchive/archive_entry.h" "$out/include/"

# lhasa: its library is the C files of lib/ (the Windows half of its
# platform code chosen by the compiler), with no configure step.
say "building lhasa"
lh=$(source_dir lhasa)
mkdir -p "$work/lhasa" "$out/include/liblhasa-1.0"
(cd "$lh/lib" && ls ./*.c) | sed 's|^\./||; s|\.c$||' | grep -vxE 'bit_stream_reader|lh_new_decoder|pma_common|tree_decode' |
  xargs -P "$jobs" -I{} "$triplet-gcc" -O2 -I"$lh/lib" -I"$lh/lib/public" -c "$lh/lib/{}.c" -o "$work/lhasa/{}.o"
"$triplet-ar" rcs "$out/lib/liblhasa.a" "$work"/lhasa/*.o
cp "$lh"/lib/public/*.h "$out/include/liblhasa-1.0/"

echo "${versions[*]}" >"$out/built"
say "built in $((SECONDS - start)) s (fetching the sources took $fetched s)"
