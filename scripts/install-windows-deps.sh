#!/usr/bin/env bash
# What the 32-bit Windows build (gifapi.dll) and its tests under wine need:
# the mingw-w64 i686 cross compiler (posix thread model), wine with its 32-bit
# half and the 32-bit GStreamer plug-ins wine's Media Foundation decodes with,
# and giflib and GoogleTest cross-built from Debian's own sources into a cache
# folder (GIFAPI_WIN_DEPS, default build-win-deps/ in the tree). Installs only
# what is missing; rebuilds the cache only when it is absent or stale.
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
# an upgrade of either rebuilds them.
cc=i686-w64-mingw32-gcc-posix
cxx=i686-w64-mingw32-g++-posix
giflib_version=$(dpkg-query -W -f='${source:Version}' libgif-dev 2>/dev/null || apt-cache show --no-all-versions libgif-dev | sed -n 's/^Version: //p')
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
stamp="giflib $giflib_version; googletest $gtest_version; $($cxx -dumpfullversion)"
if [[ -f "$deps/stamp" && "$(cat "$deps/stamp")" == "$stamp" ]]; then
  echo "$deps"
  exit 0
fi

rm -rf "$deps"
mkdir -p "$deps/include" "$deps/lib"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# giflib: the library files of Debian's source package, patches applied.
(cd "$work" && apt-get source -qq giflib >/dev/null 2>&1)
gifsrc=$(find "$work" -maxdepth 1 -type d -name 'giflib-*' | head -n 1)
if [[ -z "$gifsrc" ]]; then
  echo "giflib source package could not be fetched" >&2
  exit 1
fi
objs=()
for f in dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_hash.c openbsd-reallocarray.c quantize.c; do
  [[ -f "$gifsrc/$f" ]] || continue
  "$cc" -O2 -w -c "$gifsrc/$f" -I "$gifsrc" -o "$work/${f%.c}.o"
  objs+=("$work/${f%.c}.o")
done
i686-w64-mingw32-ar rcs "$deps/lib/libgif.a" "${objs[@]}"
cp "$gifsrc/gif_lib.h" "$deps/include/"

# GoogleTest from Debian's sources.
gt=/usr/src/googletest/googletest
"$cxx" -std=c++17 -O2 -w -I "$gt/include" -I "$gt" -c "$gt/src/gtest-all.cc" -o "$work/gtest-all.o"
"$cxx" -std=c++17 -O2 -w -I "$gt/include" -I "$gt" -c "$gt/src/gtest_main.cc" -o "$work/gtest_main.o"
i686-w64-mingw32-ar rcs "$deps/lib/libgtest.a" "$work/gtest-all.o"
i686-w64-mingw32-ar rcs "$deps/lib/libgtest_main.a" "$work/gtest_main.o"
cp -r "$gt/include/gtest" "$deps/include/"

echo "$stamp" >"$deps/stamp"
echo "$deps"
