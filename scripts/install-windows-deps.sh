#!/usr/bin/env bash
# What the 32-bit Windows build (gifapi.dll) and its tests under wine need:
# the mingw-w64 i686 cross compiler (posix thread model), wine with its 32-bit
# half and the 32-bit GStreamer plug-ins wine's Media Foundation decodes with,
# and giflib, GoogleTest and (for test fixtures) libpng cross-built from
# Debian's own sources into a cache folder (GIFAPI_WIN_DEPS, default
# build-win-deps/ in the tree). Installs only what is missing; rebuilds the
# cache only when it is absent or stale.
# Prints the cache folder as its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deps=${GIFAPI_WIN_DEPS:-$root/build-win-deps}

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
need_update=0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
  need_update=1
fi

# giflib's source package needs source lines: derive them from the system's
# own lines for the release (whatever mirror those name), leaving others alone.
has_deb_src() {
  grep -qsE '^deb-src[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list && return 0
  grep -qsE '^Types:.*\bdeb-src\b' /etc/apt/sources.list.d/*.sources
}
if ! has_deb_src; then
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  src_sources=/etc/apt/sources.list.d/gifapi-deb-src.sources
  src_list=/etc/apt/sources.list.d/gifapi-deb-src.list
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e "$f" && "$f" != "$src_sources" ]] || continue
    # deb822 stanzas of the release and its updates, as source stanzas.
    awk -v RS= -v c="$codename" '
      /(^|\n)Types:[^\n]*deb/ && $0 ~ ("(^|\n)Suites:[^\n]*[ \t]" c "([- \t]|\n|$)") {
        n = split($0, lines, "\n")
        for (i = 1; i <= n; i++) {
          if (lines[i] ~ /^#/) continue
          if (lines[i] ~ /^Types:/) lines[i] = "Types: deb-src"
          print lines[i]
        }
        print ""
      }' "$f"
  done | "${sudo[@]}" tee "$src_sources" >/dev/null
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -e "$f" && "$f" != "$src_list" ]] || continue
    # one-line entries: "deb [options] URI suite components"
    awk -v c="$codename" '$1 == "deb" { s = ($2 ~ /^\[/) ? 4 : 3; if (index($s, c) == 1) { $1 = "deb-src"; print } }' "$f"
  done | "${sudo[@]}" tee "$src_list" >/dev/null
  [[ -s "$src_sources" ]] || "${sudo[@]}" rm -f "$src_sources"
  [[ -s "$src_list" ]] || "${sudo[@]}" rm -f "$src_list"
  if ! has_deb_src; then
    echo "no package source lines found for $codename" >&2
    exit 1
  fi
  need_update=1
fi

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev libz-mingw-w64-dev
  wine wine64 wine32:i386 libwine:i386
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  gstreamer1.0-plugins-ugly:i386 gstreamer1.0-libav:i386
  dpkg-dev googletest ffmpeg binutils-mingw-w64-i686
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} > 0)) || ((need_update)); then
  "${sudo[@]}" apt-get update -qq
fi
if ((${#missing[@]} > 0)); then
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The cross-built libraries. The stamp names the sources and the compiler, so
# an upgrade of either rebuilds them. libpng is for the test fixtures only;
# the DLL itself links neither it nor zlib.
cc=i686-w64-mingw32-gcc-posix
cxx=i686-w64-mingw32-g++-posix
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
source_versions() { apt-cache showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u -r -V; }
# Source lines that were there before but never fetched: fetch them now.
if [[ -z "$(source_versions giflib)" ]]; then
  "${sudo[@]}" apt-get update -qq
fi
stamp="giflib $(source_versions giflib | head -n 1); libpng $(source_versions libpng1.6 | head -n 1)"
stamp+="; googletest $gtest_version gmock; $($cxx -dumpfullversion)"
if [[ -f "$deps/stamp" && "$(cat "$deps/stamp")" == "$stamp" ]]; then
  echo "$deps"
  exit 0
fi

rm -rf "$deps"
mkdir -p "$deps/include" "$deps/lib"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unpacks Debian's source package $1 (patches applied) under $work and prints
# its folder: the newest version that a mirror still serves.
fetch_source() {
  local v dir
  for v in $(source_versions "$1"); do
    dir=$(mktemp -d -p "$work")
    if (cd "$dir" && apt-get source -qq "$1=$v" >/dev/null 2>&1); then
      find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
  done
  echo "source package $1 could not be fetched" >&2
  return 1
}

# Compiles the C files $3.. of folder $2 into the static library $1, in
# parallel.
build_c_lib() {
  local lib=$1 src=$2 f objs=() pids=() pid
  shift 2
  for f in "$@"; do
    "$cc" -O2 -w -I "$src" -I "$deps/include" -c "$src/$f.c" -o "$work/$lib-$f.o" &
    pids+=($!)
    objs+=("$work/$lib-$f.o")
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  i686-w64-mingw32-ar rcs "$deps/lib/lib$lib.a" "${objs[@]}"
}

gifsrc=$(fetch_source giflib)
cp "$gifsrc/gif_lib.h" "$deps/include/"
build_c_lib gif "$gifsrc" dgif_lib egif_lib gifalloc gif_err gif_hash openbsd-reallocarray quantize

pngsrc=$(fetch_source libpng1.6)
cp "$pngsrc/png.h" "$pngsrc/pngconf.h" "$deps/include/"
cp "$pngsrc/scripts/pnglibconf.h.prebuilt" "$deps/include/pnglibconf.h"
build_c_lib png "$pngsrc" png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset \
  pngtrans pngwio pngwrite pngwtran pngwutil

# GoogleTest and GoogleMock from Debian's sources.
gt=/usr/src/googletest/googletest
gm=/usr/src/googletest/googlemock
pids=()
for f in "$gt/src/gtest-all" "$gt/src/gtest_main" "$gm/src/gmock-all" "$gm/src/gmock_main"; do
  "$cxx" -std=c++17 -O2 -w -I "$gt/include" -I "$gt" -I "$gm/include" -I "$gm" -c "$f.cc" -o "$work/${f##*/}.o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
for f in gtest-all:gtest gtest_main:gtest_main gmock-all:gmock gmock_main:gmock_main; do
  i686-w64-mingw32-ar rcs "$deps/lib/lib${f#*:}.a" "$work/${f%%:*}.o"
done
cp -r "$gt/include/gtest" "$gm/include/gmock" "$deps/include/"

echo "$stamp" >"$deps/stamp"
echo "$deps"
