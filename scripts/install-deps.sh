#!/usr/bin/env bash
# Installs the Debian packages that building and testing libgifapi need, and
# only those that are missing. With --bench, also the peer programs that the
# comparison scripts in bench/ run (ImageMagick, gifsicle).
# With --windows, also the cross toolchain and wine for gifapi.dll.
set -euo pipefail

# --windows: the base packages, then what the 32-bit Windows build and its
# tests under wine need (scripts/install-windows-deps.sh; prints the folder of
# the cross-built libraries as its last line).
if [[ "${1:-}" == "--windows" ]]; then
  bash "$0"
  exec bash "$(dirname "$0")/install-windows-deps.sh"
fi

packages=(
  g++ cmake ninja-build pkg-config
  googletest libgtest-dev libbenchmark-dev
  libgif-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libheif-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev
  ffmpeg
  python3 python3-pytest python3-venv python3-distributed
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(imagemagick gifsicle time)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
