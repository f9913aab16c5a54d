#!/usr/bin/env bash
# Installs the build to a fresh prefix, as a package would, and uses it from
# there: the installed gifconv (found through its own RUNPATH), a C host built
# with pkg-config, the man page, the bash completion and the Python package.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR [extra host compiler flags]
set -euo pipefail
build=$1
source=$2
extra=${3:-}
fail() {
  echo "install test: $*" >&2
  exit 1
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

gifconv="$prefix/bin/gifconv"
runpath=$(readelf -d "$gifconv" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[[ $runpath == '$ORIGIN/../lib'* ]] || fail "gifconv's RUNPATH is '$runpath'"
env -u LD_LIBRARY_PATH "$gifconv" --version | grep -q '^gifconv ' || fail "the installed gifconv does not start"
# Captured first: grep -q stops reading early, and under pipefail the
# writer's SIGPIPE would fail the pipeline.
libraries=$(ldd "$gifconv")
grep -q "libgifapi.so.1 => $prefix/" <<<"$libraries" || fail "gifconv does not load the installed library"
env -u LD_LIBRARY_PATH "$gifconv" -q --width 80 "$source/examples/frames" -o "$prefix/frames.gif" ||
  fail "the installed gifconv cannot convert"
[[ $(head -c 6 "$prefix/frames.gif") == GIF89a ]] || fail "no GIF written"

pc=$(find "$prefix" -name gifapi.pc)
[[ -n $pc ]] || fail "no gifapi.pc installed"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
[[ $(pkg-config --variable=prefix gifapi) == "$prefix" ]] || fail "gifapi.pc's prefix is not the install prefix"
libdir=$(pkg-config --variable=libdir gifapi)
# shellcheck disable=SC2046,SC2086
cc -std=c99 -pedantic $extra "$source/tests/api/c_host/c_host_test.c" $(pkg-config --cflags --libs gifapi) \
  -Wl,-rpath,"$libdir" -o "$prefix/host" || fail "a host cannot be built with pkg-config"
env -u LD_LIBRARY_PATH "$prefix/host" || fail "the pkg-config host failed"

man=$(find "$prefix" -path '*/man1/gifconv.1')
[[ -n $man ]] && grep -q '^\.TH GIFCONV 1' "$man" || fail "no man page gifconv.1"

completion=$(find "$prefix" -path '*/bash-completion/completions/gifconv')
[[ -n $completion ]] || fail "no bash completion installed"
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _gifconv; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
[[ $(complete_words gifconv --filter la) == "lanczos2 lanczos3" ]] || fail "filter names do not complete"
[[ $(complete_words gifconv --keep-) == "--keep-size --keep-frames" ]] || fail "options do not complete"
# The Python package installed into the same prefix finds the library there,
# with nothing set. Not under a sanitizer: the interpreter is not built with it.
if [[ -z $extra ]] && python3 -m pip --version >/dev/null 2>&1; then
  PIP_NO_INDEX=1 PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 \
    python3 -m pip install -q --prefix "$prefix" "$source/python" 2>/dev/null || fail "the package does not install"
  site=$(dirname "$(find "$prefix" -path '*-packages/gifapi/__init__.py')")
  loaded=$(cd / && env -u LD_LIBRARY_PATH -u GIFAPI_LIBRARY PYTHONPATH="$(dirname "$site")" python3 -c \
    'import sys, gifapi; gifapi.convert(sys.argv[1], sys.argv[2], width=40); print(gifapi.load_library()._name)' \
    "$source/examples/frames" "$prefix/python.gif") || fail "the installed package cannot convert"
  [[ $loaded == "$prefix"/lib*/libgifapi.so* ]] || fail "the package loaded '$loaded', not the installed library"
fi
echo "installed and used from $prefix"
